// The field table against the struct: every entry where offsetof and sizeof put it, with the
// kind written out by hand, and the entries tiling the whole record.
#include "config/ConfigFields.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "config/Configuration.h"

namespace {

using K = ConfigFieldKind;

// One row of the comparison list. Offset and size are computed from the struct by the macros
// below, while the kind is typed in by hand, so a wrong kind in the table is not simply copied
// here.
struct Expected {
  std::string name;
  std::size_t offset;
  std::size_t size;
  K kind;
};

// The member path is the table's name for the field.
#define FIELD(member, kind)                                                                        \
  Expected {                                                                                       \
#member, offsetof(Configuration, member), sizeof(std::declval <Configuration&>().member), kind \
  }

// Builds the rows in record order, which matters because they are compared with the table by
// index. FIELD serves single members and ENTRY the repeated tables. In both,
// sizeof(std::declval...) only names the member's type, so no Configuration object is needed.
std::vector<Expected> expectedFields() {
  std::vector<Expected> e = {
      FIELD(protected_info.chksum, K::U16),
      FIELD(protected_info.WAN_node_addr, K::Mac),
      FIELD(protected_info.LAN_node_addr, K::Mac),
      FIELD(protected_info.user_limit, K::U16),
      FIELD(protected_info.reserved, K::Bytes),
      FIELD(sys.device_alias, K::Text),
      FIELD(sys.user_password, K::Password),
      FIELD(sys.admin_password, K::Password),
      FIELD(lan_port.port_type, K::U8),
      FIELD(lan_port.ip_addr, K::Ipv4),
      FIELD(lan_port.net_mask, K::Ipv4),
      FIELD(wan_port.port_type, K::U8),
      FIELD(wan_port.ip_addr, K::Ipv4),
      FIELD(wan_port.net_mask, K::Ipv4),
      FIELD(dhcp_opt.DHCP_server_enable, K::U16),
      FIELD(dhcp_opt.DHCP_start_addr, K::Ipv4),
      FIELD(dhcp_opt.DHCP_end_addr, K::Ipv4),
      FIELD(dhcp_opt.DHCP_client_enable, K::U16),
      FIELD(DefaultGateWay, K::Ipv4),
      FIELD(DomainNameSrv, K::Ipv4),
      FIELD(DomainNameSrv2, K::Ipv4),
      FIELD(domain_name, K::Text),
  };
  // Table entries: the struct member of entry k, named "table[k].member".
  auto entry = [&](const std::string& table, std::size_t k, std::size_t base, std::size_t stride,
                   const char* member, std::size_t inEntry, std::size_t size, K kind) {
    // The offset is the table's start, plus k whole entries, plus the member's place in its entry.
    // For VirtualServers[11].type that is 296 + 11 * 12 + 10 = 438.
    e.push_back(
        {table + "[" + std::to_string(k) + "]." + member, base + k * stride + inEntry, size, kind});
  };
// Takes k from the loop around it, so it can be used only where a counter of that name is in
// scope. The member name is turned into text for the row's name and also used for offset and size,
// so the two cannot drift apart.
#define ENTRY(table, type, member, kind)                                                          \
  entry(#table, k, offsetof(Configuration, table), sizeof(type), #member, offsetof(type, member), \
        sizeof(std::declval<type&>().member), kind)
  // Entries are added one whole entry at a time, not one member across all entries, because that
  // is how they lie in memory.
  for (std::size_t k = 0; k < kFilterEntries; ++k) {
    ENTRY(filter, FilterEntry, filtertype, K::U8);
    ENTRY(filter, FilterEntry, fwdOrflt, K::U8);
    ENTRY(filter, FilterEntry, filterStr, K::Bytes);
    ENTRY(filter, FilterEntry, numbers, K::U16);
  }
  e.push_back(FIELD(PPPoE_Account.username, K::Text));
  e.push_back(FIELD(PPPoE_Account.password, K::Password));
  e.push_back(FIELD(PPPoE_idle_time, K::U16));
  e.push_back(FIELD(mgmt_flag, K::U16));
  for (std::size_t k = 0; k < kVirtualServerEntries; ++k) {
    ENTRY(VirtualServers, VirtualServerEntry, port_virtual, K::U16);
    ENTRY(VirtualServers, VirtualServerEntry, portnum, K::U16);
    ENTRY(VirtualServers, VirtualServerEntry, port_server, K::U16);
    ENTRY(VirtualServers, VirtualServerEntry, ipaddr_server, K::Ipv4);
    ENTRY(VirtualServers, VirtualServerEntry, type, K::U16);
  }
  // Single fields sit between the repeated tables, so the pushes and loops must stay in this
  // order. Moving one would shift the rows after it against the table.
  e.push_back(FIELD(Telnet_Port, K::U16));
  for (std::size_t k = 0; k < kStaticRouteEntries; ++k) {
    ENTRY(staticRoute, StaticRouteEntry, routeIP, K::Ipv4);
    ENTRY(staticRoute, StaticRouteEntry, routeMask, K::Ipv4);
    ENTRY(staticRoute, StaticRouteEntry, routeGetWay, K::Ipv4);
  }
#undef ENTRY
  e.push_back(FIELD(ServiceName, K::Text));
  e.push_back(FIELD(dmzHost.HostIP, K::Ipv4));
  e.push_back(FIELD(WINSserver, K::Ipv4));
  e.push_back(FIELD(NBnodeType, K::U8));
  // The last row: one byte at offset 507, which completes the 508 bytes.
  e.push_back(FIELD(filler, K::Bytes));
  return e;
}

#undef FIELD

}  // namespace

TEST(ConfigFields, EveryEntryIsWhereTheStructPutsIt) {
  const auto& fields = configFields();
  const auto expected = expectedFields();
  // Must stop the test on a mismatch, since the loop uses one index for both lists and could run
  // past the end of the shorter one.
  ASSERT_EQ(fields.size(), expected.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(fields[i].name, expected[i].name);
    EXPECT_EQ(fields[i].offset, expected[i].offset);
    EXPECT_EQ(fields[i].size, expected[i].size);
    // Kinds are compared by name so that a failure prints readable words. Making one side a
    // std::string compares the characters and not two pointers.
    EXPECT_EQ(configFieldKindName(fields[i].kind),
              std::string(configFieldKindName(expected[i].kind)));
  }
}

TEST(ConfigFields, EntriesTileTheRecordInOrder) {
  // Holds the offset just after the previous field. A field that starts above it leaves a gap, and
  // one that starts below it overlaps.
  std::size_t next = 0;
  for (const auto& f : configFields()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.offset, next) << "gap or overlap before this field";
    // An empty field would leave next unchanged and so slip through the check for gaps.
    EXPECT_GT(f.size, 0u);
    next = f.offset + f.size;
  }
  // Catches fields missing at the end of the table, which no later offset would reveal.
  EXPECT_EQ(next, kConfigurationSize);
}

TEST(ConfigFields, SpotChecksFromTheWireTable) {
  // A few offsets as docs/config.md lists them, so that the struct and the table cannot move
  // together unnoticed.
  const std::pair<const char*, std::size_t> spots[] = {
      {"lan_port.ip_addr", 67},
      {"wan_port.port_type", 75},
      {"dhcp_opt.DHCP_start_addr", 86},
      {"filter[5].numbers", 202},
      {"mgmt_flag", 294},
      {"VirtualServers[11].type", 438},
      {"Telnet_Port", 440},
      {"staticRoute[1].routeGetWay", 462},
      {"filler", 507},
  };
  for (const auto& [name, offset] : spots) {
    SCOPED_TRACE(name);
    // Without this flag a name that is not in the table would match nothing and the check would
    // pass unnoticed.
    bool found = false;
    for (const auto& f : configFields())
      if (f.name == name) {
        found = true;
        // These numbers are literals and do not come from offsetof. staticRoute[1].routeGetWay,
        // for example, is 442 for the table's start, 12 for one entry and 8 for two addresses,
        // together 462.
        EXPECT_EQ(f.offset, offset);
      }
    EXPECT_TRUE(found);
  }
}
