/*
 * Runs the record validation against one known-good configuration. Each table case gets a freshly
 * built record, makes one edit and compares the refusal's text, caption and field name with the
 * expected ones, or expects no refusal at all. The second test passes a before and an after record
 * to checkRecordChange, where the outcome depends on which fields differ as well as on their
 * values.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/pages/RecordRules.h"
#include "tests/support/Bytes.h"

using namespace rules;
using vtest::ip;

namespace {

// A record every page accepts: LAN 192.168.0.1/24 with a pool .100 to .149, dynamic WAN with a
// unicast adapter address, no static routes.
Configuration goodRecord() {
  Configuration c;
  // Whatever is not set below stays zero: the static routes, both DNS servers, the gateway, the
  // PPPoE account and the flag words. Cases rely on this, since an edit only has to fill in what
  // it wants to be non-zero.
  std::memset(&c, 0, sizeof c);
  setIp(c.lan_port.ip_addr, ip(192, 168, 0, 1));
  setIp(c.lan_port.net_mask, ip(255, 255, 255, 0));
  setU16(c.dhcp_opt.DHCP_server_enable, 1);
  setIp(c.dhcp_opt.DHCP_start_addr, ip(192, 168, 0, 100));
  setIp(c.dhcp_opt.DHCP_end_addr, ip(192, 168, 0, 149));
  setU16(c.dhcp_opt.DHCP_client_enable, 1);
  // The low bit of the first byte is clear, which makes this a unicast address. The group address
  // case turns that byte into 0x01 and changes nothing else.
  const std::uint8_t mac[6] = {0x00, 0x50, 0xBA, 0x12, 0x34, 0x56};
  std::memcpy(c.protected_info.WAN_node_addr, mac, 6);
  return c;
}

struct Case {
  const char* what;
  // Applied to a private copy of the good record, so an edit never carries over into the next
  // case.
  std::function<void(Configuration&)> edit;
  const char* text;  // nullptr: accepted
  const char* caption;
  const char* field;
};

const Case kCases[] = {
    {"good record", [](Configuration&) {}, nullptr, nullptr, nullptr},
    {"DHCP off, pool ignored",
     [](Configuration& c) {
       setU16(c.dhcp_opt.DHCP_server_enable, 0);
       setIp(c.dhcp_opt.DHCP_start_addr, ip(10, 0, 0, 1));
     },
     nullptr, nullptr, nullptr},
    {"LAN address 0", [](Configuration& c) { setIp(c.lan_port.ip_addr, 0); }, "Invalid IP address.",
     "Local Port", "lan_port.ip_addr"},
    {"bad LAN mask", [](Configuration& c) { setIp(c.lan_port.net_mask, ip(255, 0, 255, 0)); },
     "Invalid Subnetmask.", "Local Port", "lan_port.net_mask"},
    {"pool start is a network address",
     [](Configuration& c) { setIp(c.dhcp_opt.DHCP_start_addr, ip(192, 168, 0, 0)); },
     "Invalid IP address to distribute.", "Local Port", "dhcp_opt.DHCP_start_addr"},
    {"DHCP pool outside the LAN",
     [](Configuration& c) {
       setIp(c.dhcp_opt.DHCP_start_addr, ip(192, 168, 1, 100));
       setIp(c.dhcp_opt.DHCP_end_addr, ip(192, 168, 1, 149));
     },
     "The IP address you set is NOT belonged to the same network as your computer is using",
     "Network Problem", "dhcp_opt.DHCP_start_addr"},
    {"pool end before its start",
     [](Configuration& c) { setIp(c.dhcp_opt.DHCP_end_addr, ip(192, 168, 0, 99)); },
     "The range of IP address in pool:1 ~ 253", "Local Port", "dhcp_opt.DHCP_end_addr"},
    {"pool past .255",
     [](Configuration& c) {
       setIp(c.dhcp_opt.DHCP_start_addr, ip(192, 168, 0, 200));
       setIp(c.dhcp_opt.DHCP_end_addr, ip(192, 168, 1, 0));
     },
     "IP address pool overflow!", "Local Port", "dhcp_opt.DHCP_end_addr"},
    {"group adapter address", [](Configuration& c) { c.protected_info.WAN_node_addr[0] = 0x01; },
     "Illegal Mac Address", "MAC address", "protected_info.WAN_node_addr"},
    {"static WAN without a gateway",
     [](Configuration& c) {
       // Turning the DHCP client off brings the static WAN fields into play. Address and mask are
       // good, so the gateway, still zero, is the field refused.
       setU16(c.dhcp_opt.DHCP_client_enable, 0);
       setIp(c.wan_port.ip_addr, ip(61, 2, 3, 4));
       setIp(c.wan_port.net_mask, ip(255, 0, 0, 0));
     },
     "Illegal IP address", "Global Port", "DefaultGateWay"},
    {"static DNS with a broadcast secondary",
     [](Configuration& c) {
       setBit(c.mgmt_flag, kMgmtBitStaticDns);
       setIp(c.DomainNameSrv, ip(168, 95, 1, 1));
       setIp(c.DomainNameSrv2, ip(168, 95, 255, 255));
     },
     "Illegal IP address", "Global Port", "DomainNameSrv2"},
    {"PPPoE without a password",
     [](Configuration& c) {
       // The account is checked once the PPPoE bit is set; the password is still the empty text
       // left by the clearing of the record.
       setBit(c.wan_port.port_type, kPortTypeBitPppoe);
       setText(c.PPPoE_Account.username, "user");
     },
     "At least one field empty", "PPPoE", "PPPoE_Account.password"},
    {"bad static route",
     [](Configuration& c) { setIp(c.staticRoute[1].routeMask, ip(255, 255, 255, 0)); },
     "Illegal IP address", "Static Route", "staticRoute[1].routeIP"},
    {"Local Port refused before Advance",
     [](Configuration& c) {
       // Both pages have something to refuse here. The expected result names the LAN mask, which
       // pins the order in which the pages are asked.
       setIp(c.lan_port.net_mask, 0);
       setIp(c.staticRoute[0].routeGetWay, 0xFFFFFFFFu);
     },
     "Invalid Subnetmask.", "Local Port", "lan_port.net_mask"},
};

TEST(RecordRules, WholeRecordByEveryPage) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Configuration rec = goodRecord();
    c.edit(rec);
    const auto r = checkRecord(rec);
    if (!c.text) {
      // The text is streamed only when the expectation fails, that is when r holds a refusal, so
      // an empty r is never dereferenced.
      EXPECT_FALSE(r) << r->text;
      continue;
    }
    // Must be an ASSERT: the lines below dereference r, and a missing refusal has to end the test
    // first.
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->caption, c.caption);
    EXPECT_EQ(r->field, c.field);
  }
}

// A change is checked only by the pages whose fields it touches: a bad route left in the
// record does not stop a change of the LAN address, and a changed route is refused.
TEST(RecordRules, ChangeIsCheckedByTheChangedPagesOnly) {
  Configuration before = goodRecord();
  // Set before the copy is made, so both records hold the same bad route and it does not count as
  // a change.
  setIp(before.staticRoute[0].routeIP, 0xFFFFFFFFu);
  Configuration after = before;
  setIp(after.lan_port.ip_addr, ip(192, 168, 0, 2));
  EXPECT_FALSE(checkRecordChange(before, after));
  // The full check of the same record does refuse it, which proves that the bad route is really
  // there.
  EXPECT_TRUE(checkRecord(after));

  // The new gateway is valid in itself. Changing it brings in the Static Route page, which then
  // refuses the destination that was already bad, hence the routeIP field below.
  setIp(after.staticRoute[0].routeGetWay, ip(192, 168, 0, 254));
  const auto r = checkRecordChange(before, after);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->caption, "Static Route");
  EXPECT_EQ(r->field, "staticRoute[0].routeIP");

  Configuration badMask = goodRecord();
  setIp(badMask.lan_port.net_mask, ip(255, 0, 255, 0));
  const auto lan = checkRecordChange(goodRecord(), badMask);
  ASSERT_TRUE(lan);
  EXPECT_EQ(lan->text, "Invalid Subnetmask.");
}

}  // namespace
