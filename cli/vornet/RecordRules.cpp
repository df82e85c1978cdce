/*
 * Checks a changed record by comparing it with the one before, group by group, and running a
 * group's rules on the new record only if one of its fields differs. The LAN and DHCP pool group
 * comes first, then the WAN group, then the static routes, and the first refusal ends the check.
 * Values that were already bad in an untouched group therefore do not block an unrelated change.
 */
#include "cli/vornet/RecordRules.h"

#include <cstdio>
#include <cstring>

#include "core/pages/AddressRules.h"
#include "core/pages/StaticRoutes.h"
#include "link/Vornet_lib.h"

namespace vornet {

namespace {

using plat::Icon;
using rules::Refusal;

// Compares raw bytes, so a difference anywhere in a struct or text field counts, even after a
// text's end.
template <typename T>
bool changed(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) != 0;
}

// Check_Mask takes the mask as four octets, highest first: 0xFFFFFF00 goes in as 255, 255, 255, 0.
bool maskFits(std::uint32_t mask, std::uint32_t addr) {
  return Check_Mask(static_cast<int>(mask >> 24), static_cast<int>((mask >> 16) & 255),
                    static_cast<int>((mask >> 8) & 255), static_cast<int>(mask & 255),
                    rules::classOf(addr)) != 0;
}

std::optional<Refusal> localPort(const Configuration& c) {
  const std::uint32_t lan = getIp(c.lan_port.ip_addr);
  if (!rules::isUsableIp(lan))
    return Refusal{"Invalid IP address.", "Local Port", Icon::Exclamation};
  if (!maskFits(getIp(c.lan_port.net_mask), lan))
    return Refusal{"Invalid Subnetmask.", "Local Port", Icon::Exclamation};
  // With the DHCP server off the pool is unused, so its addresses may hold anything.
  if (getU16(c.dhcp_opt.DHCP_server_enable) == 0) return std::nullopt;
  const std::uint32_t start = getIp(c.dhcp_opt.DHCP_start_addr);
  if (!rules::isUsableIp(start))
    return Refusal{"Invalid IP address to distribute.", "Local Port", Icon::Exclamation};
  if (!rules::inSameNet(lan, start, rules::classOf(lan)))
    return Refusal{
        "The IP address you set is NOT belonged to the same network as your computer is using",
        "Network Problem", Icon::Stop};
  // Computed in 64 bits so that an end below the start gives a count under 1 instead of wrapping
  // round. From .100 to .149 is 50 addresses.
  const std::int64_t n = std::int64_t{getIp(c.dhcp_opt.DHCP_end_addr)} - start + 1;
  if (n < 1 || n > 253)
    return Refusal{"The range of IP address in pool:1 ~ 253", "Local Port", Icon::Exclamation};
  // The pool must stay within the start's last octet: start .200 with 100 addresses would reach
  // 299.
  if ((start & 255) + n - 1 > 255)
    return Refusal{"IP address pool overflow!", "Local Port", Icon::Exclamation};
  return std::nullopt;
}

std::optional<Refusal> globalPort(const Configuration& c) {
  char cells[6][3];
  for (int i = 0; i < 6; ++i)
    std::snprintf(cells[i], sizeof cells[i], "%02x", c.protected_info.WAN_node_addr[i]);
  // Comes before the split by port mode, so it holds for PPPoE as well.
  if (CheckMacAddr(cells) != 0) return Refusal{"Illegal Mac Address", "MAC address", Icon::Stop};
  const bool pppoe = testBit(c.wan_port.port_type, kPortTypeBitPppoe);
  const Refusal badIp{"Illegal IP address", "Global Port", Icon::Exclamation};
  if (!pppoe) {
    if (getU16(c.dhcp_opt.DHCP_client_enable) == 0) {  // static mode
      const std::uint32_t wan = getIp(c.wan_port.ip_addr);
      if (!rules::isUsableIp(wan) || !maskFits(getIp(c.wan_port.net_mask), wan) ||
          !rules::isUsableIp(getIp(c.DefaultGateWay)))
        return badIp;
    }
    // Applies to static and DHCP client mode alike. The first server is then required, while 0
    // means there is no second.
    if (testBit(c.mgmt_flag, kMgmtBitStaticDns)) {
      if (!rules::isUsableIp(getIp(c.DomainNameSrv))) return badIp;
      const std::uint32_t second = getIp(c.DomainNameSrv2);
      if (second != 0 && !rules::isUsableIp(second)) return badIp;
    }
  } else if (textLength(c.PPPoE_Account.username) == 0 ||
             textLength(c.PPPoE_Account.password) == 0) {
    return Refusal{"At least one field empty", "PPPoE", Icon::Exclamation};
  }
  return std::nullopt;
}

}  // namespace

// One changed field has its whole group checked, because the rules tie fields together: a new mask
// must also fit the unchanged LAN address.
std::optional<Refusal> checkRecordChange(const Configuration& before, const Configuration& after) {
  if (changed(before.lan_port.ip_addr, after.lan_port.ip_addr) ||
      changed(before.lan_port.net_mask, after.lan_port.net_mask) ||
      changed(before.dhcp_opt.DHCP_server_enable, after.dhcp_opt.DHCP_server_enable) ||
      changed(before.dhcp_opt.DHCP_start_addr, after.dhcp_opt.DHCP_start_addr) ||
      changed(before.dhcp_opt.DHCP_end_addr, after.dhcp_opt.DHCP_end_addr)) {
    if (auto r = localPort(after)) return r;
  }
  if (changed(before.protected_info.WAN_node_addr, after.protected_info.WAN_node_addr) ||
      changed(before.wan_port, after.wan_port) ||
      changed(before.dhcp_opt.DHCP_client_enable, after.dhcp_opt.DHCP_client_enable) ||
      changed(before.DefaultGateWay, after.DefaultGateWay) ||
      changed(before.DomainNameSrv, after.DomainNameSrv) ||
      changed(before.DomainNameSrv2, after.DomainNameSrv2) ||
      changed(before.PPPoE_Account, after.PPPoE_Account) ||
      changed(before.mgmt_flag, after.mgmt_flag)) {
    if (auto r = globalPort(after)) return r;
  }
  if (changed(before.staticRoute, after.staticRoute))
    return rules::StaticRoutes::validate(rules::StaticRoutes::read(after));
  return std::nullopt;
}

}  // namespace vornet
