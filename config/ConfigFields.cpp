/*
 * Expands a few compact tables into one flat list of the record's fields with absolute offsets.
 * Single fields are listed with their place in the record, repeated entries once with their place
 * inside the entry; buildFields joins the two kinds in record order. configFields builds the list
 * on first use and hands out the same one from then on.
 */
#include "config/ConfigFields.h"

#include "config/Configuration.h"

namespace {

using K = ConfigFieldKind;

struct Leaf {
  const char* name;
  std::size_t offset;  // in the record, or in one entry of a table
  std::size_t size;
  K kind;
};

// The offsets as the wire format lists them; tests/config checks them against the struct.
constexpr Leaf kHead[] = {
    {"protected_info.chksum", 0, 2, K::U16},
    {"protected_info.WAN_node_addr", 2, 6, K::Mac},
    {"protected_info.LAN_node_addr", 8, 6, K::Mac},
    {"protected_info.user_limit", 14, 2, K::U16},
    {"protected_info.reserved", 16, 16, K::Bytes},
    {"sys.device_alias", 32, 20, K::Text},
    {"sys.user_password", 52, 6, K::Password},
    {"sys.admin_password", 58, 8, K::Password},
    {"lan_port.port_type", 66, 1, K::U8},
    {"lan_port.ip_addr", 67, 4, K::Ipv4},
    {"lan_port.net_mask", 71, 4, K::Ipv4},
    {"wan_port.port_type", 75, 1, K::U8},
    {"wan_port.ip_addr", 76, 4, K::Ipv4},
    {"wan_port.net_mask", 80, 4, K::Ipv4},
    {"dhcp_opt.DHCP_server_enable", 84, 2, K::U16},
    {"dhcp_opt.DHCP_start_addr", 86, 4, K::Ipv4},
    {"dhcp_opt.DHCP_end_addr", 90, 4, K::Ipv4},
    {"dhcp_opt.DHCP_client_enable", 94, 2, K::U16},
    {"DefaultGateWay", 96, 4, K::Ipv4},
    {"DomainNameSrv", 100, 4, K::Ipv4},
    {"DomainNameSrv2", 104, 4, K::Ipv4},
    {"domain_name", 108, 36, K::Text},
};

// Offsets count from the start of an entry. The last member ends at 8 + 2 = 10, the stride
// buildFields passes.
constexpr Leaf kFilterEntry[] = {
    {"filtertype", 0, 1, K::U8},
    {"fwdOrflt", 1, 1, K::U8},
    {"filterStr", 2, 6, K::Bytes},
    {"numbers", 8, 2, K::U16},
};

// Absolute again, starting where the filter table ends: 144 + 6 * 10 = 204.
constexpr Leaf kMiddle[] = {
    {"PPPoE_Account.username", 204, 52, K::Text},
    {"PPPoE_Account.password", 256, 36, K::Password},
    {"PPPoE_idle_time", 292, 2, K::U16},
    {"mgmt_flag", 294, 2, K::U16},
};

// Ends at 10 + 2 = 12, the stride of its table.
constexpr Leaf kVirtualServerEntry[] = {
    {"port_virtual", 0, 2, K::U16},   {"portnum", 2, 2, K::U16}, {"port_server", 4, 2, K::U16},
    {"ipaddr_server", 6, 4, K::Ipv4}, {"type", 10, 2, K::U16},
};

// A table of one row, so that the field can stand between two repeated tables: 296 + 12 * 12 =
// 440.
constexpr Leaf kTelnet[] = {
    {"Telnet_Port", 440, 2, K::U16},
};

constexpr Leaf kStaticRouteEntry[] = {
    {"routeIP", 0, 4, K::Ipv4},
    {"routeMask", 4, 4, K::Ipv4},
    {"routeGetWay", 8, 4, K::Ipv4},
};

// Starts after the routes, 442 + 2 * 12 = 466, and ends with the record, 507 + 1 = 508.
constexpr Leaf kTail[] = {
    {"ServiceName", 466, 32, K::Text}, {"dmzHost.HostIP", 498, 4, K::Ipv4},
    {"WINSserver", 502, 4, K::Ipv4},   {"NBnodeType", 506, 1, K::U8},
    {"filler", 507, 1, K::Bytes},
};

// N is deduced from the array, so a row added to a table needs no count changed.
template <std::size_t N>
void addLeaves(std::vector<ConfigField>& out, const Leaf (&leaves)[N]) {
  for (const Leaf& l : leaves) out.push_back({l.name, l.offset, l.size, l.kind});
}

// A table of `count` entries of `stride` bytes from `base`: "table[k].member".
template <std::size_t N>
void addTable(std::vector<ConfigField>& out, const char* table, std::size_t base, std::size_t count,
              std::size_t stride, const Leaf (&entry)[N]) {
  // filter[2].numbers comes out at 144 + 2 * 10 + 8 = 172. The entry loop is the inner one, which
  // keeps all members of entry 0 ahead of those of entry 1.
  for (std::size_t k = 0; k < count; ++k)
    for (const Leaf& l : entry)
      out.push_back({std::string(table) + "[" + std::to_string(k) + "]." + l.name,
                     base + k * stride + l.offset, l.size, l.kind});
}

// Nothing sorts the result, so the order of these calls is what gives record order.
std::vector<ConfigField> buildFields() {
  std::vector<ConfigField> f;
  addLeaves(f, kHead);
  addTable(f, "filter", 144, kFilterEntries, 10, kFilterEntry);
  addLeaves(f, kMiddle);
  addTable(f, "VirtualServers", 296, kVirtualServerEntries, 12, kVirtualServerEntry);
  addLeaves(f, kTelnet);
  addTable(f, "staticRoute", 442, kStaticRouteEntries, 12, kStaticRouteEntry);
  addLeaves(f, kTail);
  return f;
}

}  // namespace

const std::vector<ConfigField>& configFields() {
  // Built on the first call, which C++ makes thread-safe for a local static. The reference
  // returned stays valid while the program runs.
  static const std::vector<ConfigField> fields = buildFields();
  return fields;
}

// Without a default case a compiler can warn about a kind missing here; the "?" covers values
// outside the enum.
const char* configFieldKindName(ConfigFieldKind kind) {
  switch (kind) {
    case K::U8:
      return "u8";
    case K::U16:
      return "u16";
    case K::Ipv4:
      return "ipv4";
    case K::Mac:
      return "mac";
    case K::Text:
      return "text";
    case K::Password:
      return "password";
    case K::Bytes:
      return "bytes";
  }
  return "?";
}
