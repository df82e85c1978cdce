/*
 * Checks the rules behind the Local Port and Global Port pages as plain functions on value
 * structs, with no page or message box involved. Each table starts from acceptable values and
 * spoils them case by case; the function must then return the first refusal in its fixed order,
 * with the box to show and the control to focus. The Local Port check can also return a warning,
 * which does not end the checking. Two smaller tests cover the values' sources: digits read from
 * an edit and a record turned into Global Port values.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/pages/AddressRules.h"
#include "core/pages/PortRules.h"
#include "tests/support/Bytes.h"

using namespace rules;
using vtest::ip;

namespace {

// Serves both the warning and a refusal; only caption and icon tell them apart.
constexpr const char* kOtherNet =
    "The IP address you set is NOT belonged to the same network as your computer is using";
constexpr std::uint32_t kHost = ip(192, 168, 0, 200);

struct Box {
  const char* text;
  const char* caption;
  plat::Icon icon;
};

// The assertion leaves only this helper, so callers test the refusal again before they read its
// focus.
void expectBox(const std::optional<Refusal>& r, const Box& b) {
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, b.text);
  EXPECT_EQ(r->caption, b.caption);
  EXPECT_EQ(r->icon, b.icon);
}

TEST(PortRules, LocalPortChecksInOrder) {
  const Box local[] = {
      {"Invalid IP address.", "Local Port", plat::Icon::Exclamation},
      {"Invalid Subnetmask.", "Local Port", plat::Icon::Exclamation},
      {"Invalid IP address to distribute.", "Local Port", plat::Icon::Exclamation},
      {kOtherNet, "Network Problem", plat::Icon::Stop},
      {"The range of IP address in pool:1 ~ 253", "Local Port", plat::Icon::Exclamation},
      {"IP address pool overflow!", "Local Port", plat::Icon::Exclamation}};
  // The order must follow `local`, as the values index it; kNone comes last and has no box.
  enum { kLan, kMask, kStart, kOutside, kRange, kOverflow, kNone };
  struct Case {
    const char* what;
    LocalPortValues v;
    bool warns;
    int refusal;  // index into `local`, or kNone
    int focus;
  };
  const std::uint32_t lan = ip(192, 168, 0, 1), mask24 = ip(255, 255, 255, 0);
  // The values are LAN address, mask, DHCP on or off, first address to distribute and pool size. A
  // pool of 56 from .200 ends at 200 + 56 - 1 = 255 and passes, 57 would need 256. A pool of 254
  // from .1 would end at .254 but is refused for its size alone. "lan broadcast" also has a bad
  // start and pool, yet the LAN address is reported because it is checked first.
  const Case cases[] = {
      {"valid", {lan, mask24, true, ip(192, 168, 0, 100), 50}, false, kNone, 0},
      {"lan host 0",
       {ip(192, 168, 0, 0), mask24, true, ip(192, 168, 0, 100), 50},
       false,
       kLan,
       1006},
      {"lan broadcast", {ip(192, 168, 0, 255), mask24, true, 0, 0}, false, kLan, 1006},
      {"other network warns only",
       {ip(10, 0, 0, 1), ip(255, 0, 0, 0), true, ip(10, 0, 0, 100), 50},
       true,
       kNone,
       0},
      {"warning then mask", {ip(10, 0, 0, 1), 0, true, ip(10, 0, 0, 100), 50}, true, kMask, 1008},
      {"short mask", {lan, ip(255, 255, 0, 0), true, ip(192, 168, 0, 100), 50}, false, kMask, 1008},
      {"start host 0", {lan, mask24, true, ip(192, 168, 0, 0), 50}, false, kStart, 1013},
      {"start outside the LAN",
       {lan, mask24, true, ip(192, 168, 1, 100), 50},
       false,
       kOutside,
       1013},
      {"pool 0", {lan, mask24, true, ip(192, 168, 0, 100), 0}, false, kRange, 1015},
      {"pool 254", {lan, mask24, true, ip(192, 168, 0, 1), 254}, false, kRange, 1015},
      {"pool 1", {lan, mask24, true, ip(192, 168, 0, 100), 1}, false, kNone, 0},
      {"pool 253", {lan, mask24, true, ip(192, 168, 0, 2), 253}, false, kNone, 0},
      {"pool ends at .255", {lan, mask24, true, ip(192, 168, 0, 200), 56}, false, kNone, 0},
      {"pool past .255", {lan, mask24, true, ip(192, 168, 0, 200), 57}, false, kOverflow, 1013},
      {"pool not checked without DHCP", {lan, mask24, false, 0, 0}, false, kNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LocalPortCheck out = checkLocalPort(c.v, kHost);
    EXPECT_EQ(bool(out.warning), c.warns);
    if (out.warning) {
      expectBox(out.warning, {kOtherNet, "Network Setting Warning", plat::Icon::Exclamation});
      EXPECT_EQ(out.warning->focusId, 1006);
    }
    if (c.refusal == kNone) {
      EXPECT_FALSE(out.refusal) << out.refusal->text;
      continue;
    }
    expectBox(out.refusal, local[c.refusal]);
    if (!out.refusal) continue;
    EXPECT_EQ(out.refusal->focusId, c.focus);
    // Only the pool size is offered for retyping with its text selected.
    EXPECT_EQ(out.refusal->selectAll, c.refusal == kRange);
    // Without the PC's address there is nothing to warn about; the refusal is the same.
    const LocalPortCheck noHost = checkLocalPort(c.v);
    EXPECT_FALSE(noHost.warning);
    ASSERT_TRUE(noHost.refusal);
    EXPECT_EQ(noHost.refusal->text, out.refusal->text);
  }
}

// The pool size and idle time edits: digits up to the first other character; a huge number
// stays huge, so it is refused rather than wrapped into range.
TEST(PortRules, EditsReadTheirLeadingDigits) {
  // There is no skipping of blanks or signs, so " 7" and "-5" give 0, and "056" is read as
  // decimal.
  const std::pair<const char*, long> cases[] = {
      {"", 0}, {"x", 0}, {"-5", 0}, {" 7", 0}, {"1a2b34", 1}, {"056", 56}, {"65535", 65535},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(leadingDigits(text), value) << text;
  // More digits than a 64-bit long can hold, so plain accumulation would overflow.
  EXPECT_GT(leadingDigits("99999999999999999999999"), 65535);
}

// The base for the other port values: only the MAC address is set, and the remaining defaults are
// acceptable in dynamic mode.
GlobalPortValues dynamicPort() {
  GlobalPortValues v;
  v.mac = {"00", "11", "22", "33", "44", "55"};
  return v;
}

TEST(PortRules, GlobalPortChecksInOrder) {
  const Box mac{"Illegal Mac Address", "MAC address", plat::Icon::Stop};
  const Box illegal{"Illegal IP address", "Global Port", plat::Icon::Exclamation};
  const Box idle{"Please input number 0 ~ 65535", "Manage", plat::Icon::Exclamation};
  const Box empty{"At least one field empty", "PPPoE", plat::Icon::Exclamation};
  // Consistent static addressing: the WAN address and the gateway share the class A network 61,
  // which the mask matches.
  auto staticPort = [] {
    GlobalPortValues v = dynamicPort();
    v.staticIp = v.staticDns = true;
    v.wan = ip(61, 2, 3, 4);
    v.mask = ip(255, 0, 0, 0);
    v.gateway = ip(61, 0, 0, 1);
    v.dns1 = ip(168, 95, 1, 1);
    return v;
  };
  // Leaves the addresses unset, as they are not checked in this mode.
  auto pppoe = [] {
    GlobalPortValues v = dynamicPort();
    v.pppoe = v.hasUser = v.hasPassword = true;
    return v;
  };
  struct Case {
    const char* what;
    GlobalPortValues v;
    const Box* box;  // nullptr: accepted
    int focus;
    bool selectAll;
  };
  // Takes the values by copy and returns the edited copy, so each case differs from its base only
  // in what its lambda changes.
  auto with = [](GlobalPortValues v, auto edit) {
    edit(v);
    return v;
  };
  const Case cases[] = {
      {"dynamic", dynamicPort(), nullptr, 0, false},
      {"group address", with(dynamicPort(), [](auto& v) { v.mac[0] = "01"; }), &mac, 1039, true},
      {"all zero", with(dynamicPort(), [](auto& v) { v.mac.fill("00"); }), &mac, 1044, true},
      {"single digit", with(dynamicPort(), [](auto& v) { v.mac[2] = "A"; }), &mac, 1041, true},
      {"third character ignored", with(dynamicPort(), [](auto& v) { v.mac[1] = "11x"; }), nullptr,
       0, false},
      {"static", staticPort(), nullptr, 0, false},
      {"static wan 0", with(staticPort(), [](auto& v) { v.wan = 0; }), &illegal, 1017, false},
      {"static mask", with(staticPort(), [](auto& v) { v.mask = ip(0, 255, 0, 0); }), &illegal,
       1018, false},
      {"static gateway", with(staticPort(), [](auto& v) { v.gateway = 0; }), &illegal, 1019, false},
      {"static dns1", with(staticPort(), [](auto& v) { v.dns1 = 0; }), &illegal, 1020, false},
      {"secondary dns 0 passes", with(staticPort(), [](auto& v) { v.dns2 = 0; }), nullptr, 0,
       false},
      {"secondary dns broadcast",
       with(staticPort(), [](auto& v) { v.dns2 = ip(168, 95, 255, 255); }), &illegal, 1021, false},
      {"dynamic mode skips the addresses", with(dynamicPort(), [](auto& v) { v.wan = 0; }), nullptr,
       0, false},
      {"pppoe skips the addresses", with(pppoe(), [](auto& v) { v.staticIp = v.staticDns = true; }),
       nullptr, 0, false},
      {"idle 65535", with(dynamicPort(), [](auto& v) { v.idleTime = 65535; }), nullptr, 0, false},
      {"idle 65536 in every mode", with(dynamicPort(), [](auto& v) { v.idleTime = 65536; }), &idle,
       0, false},
      {"pppoe without password", with(pppoe(), [](auto& v) { v.hasPassword = false; }), &empty, 0,
       false},
      {"pppoe without user", with(pppoe(), [](auto& v) { v.hasUser = false; }), &empty, 0, false},
      {"no user outside pppoe", with(dynamicPort(), [](auto& v) { v.hasUser = false; }), nullptr, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = checkGlobalPort(c.v);
    if (!c.box) {
      EXPECT_FALSE(r) << r->text;
      continue;
    }
    expectBox(r, *c.box);
    if (!r) continue;
    EXPECT_EQ(r->focusId, c.focus);
    EXPECT_EQ(r->selectAll, c.selectAll);
  }
}

// The record's mode decides what is checked: static addressing only with the DHCP client off,
// and never in PPPoE mode whatever the client field says.
TEST(PortRules, GlobalPortValuesOfARecord) {
  Configuration c = vtest::patternedRecord();
  // 0x80 selects PPPoE. The client field and the DNS bit set next both ask for static addressing
  // and must be overruled.
  c.wan_port.port_type = 0x80;
  setU16(c.dhcp_opt.DHCP_client_enable, 0);
  setBit(c.mgmt_flag, kMgmtBitStaticDns);
  GlobalPortValues v = globalPortOf(c);
  EXPECT_TRUE(v.pppoe);
  EXPECT_FALSE(v.staticIp);
  EXPECT_FALSE(v.staticDns);
  // Only the port type changes; the same client field and DNS bit now take effect.
  c.wan_port.port_type = 0x05;
  v = globalPortOf(c);
  EXPECT_TRUE(v.staticIp);
  EXPECT_TRUE(v.staticDns);
  // Values that need a leading zero and lower-case letters: without the padding 0x0A would become
  // a single digit, which the Global Port check refuses.
  c.protected_info.WAN_node_addr[0] = 0x0A;
  c.protected_info.WAN_node_addr[5] = 0xF0;
  v = globalPortOf(c);
  EXPECT_EQ(v.mac[0], "0a");
  EXPECT_EQ(v.mac[5], "f0");
}

}  // namespace
