/*
 * Checks the Local Port and Global Port values and builds those values from a configuration
 * record. localPortOf and globalPortOf convert the record into plain host-order numbers, flags and
 * texts, and the check functions work on these alone, so a page and a record go through the same
 * rules. Checks stop at the first refusal, which makes their order part of the behavior. Each
 * refusal also names the record field at fault, for callers that have no controls.
 */
#include "core/pages/PortRules.h"

#include <cstdio>

#include "core/pages/AddressRules.h"
#include "link/Vornet_lib.h"

namespace rules {

namespace {

using plat::Icon;

constexpr const char* kLocalCaption = "Local Port";
constexpr const char* kOtherNetwork =
    "The IP address you set is NOT belonged to the same network as your computer is using";

// The mask is judged against the class of addr, so addr should have passed isUsableIp first, as it
// has in both callers.
bool maskFits(std::uint32_t mask, std::uint32_t addr) {
  return Check_Mask(static_cast<int>(mask >> 24), static_cast<int>((mask >> 16) & 255),
                    static_cast<int>((mask >> 8) & 255), static_cast<int>(mask & 255),
                    classOf(addr)) != 0;
}

Refusal local(const char* text, int focus, const char* field) {
  return Refusal{text, kLocalCaption, Icon::Exclamation, focus, false, field};
}

Refusal illegalIp(int focus, const char* field) {
  return Refusal{"Illegal IP address", "Global Port", Icon::Exclamation, focus, false, field};
}

}  // namespace

// Later checks rely on earlier ones: the mask and pool tests use the class of v.lan, which is
// validated first. The warning does not stop the sequence, so a result can hold both a warning and
// a refusal.
LocalPortCheck checkLocalPort(const LocalPortValues& v, std::optional<std::uint32_t> host) {
  LocalPortCheck out;
  if (!isUsableIp(v.lan)) {
    out.refusal = local("Invalid IP address.", kLocalLanIp, "lan_port.ip_addr");
    return out;
  }
  if (host && !inSameNet(v.lan, *host, classOf(*host)))
    out.warning = Refusal{kOtherNetwork, "Network Setting Warning", Icon::Exclamation, kLocalLanIp,
                          false,         "lan_port.ip_addr"};
  if (!maskFits(v.mask, v.lan)) {
    out.refusal = local("Invalid Subnetmask.", kLocalLanMask, "lan_port.net_mask");
    return out;
  }
  // With distribution off, start and poolSize are ignored, whatever they hold.
  if (!v.distribute) return out;
  if (!isUsableIp(v.start)) {
    out.refusal =
        local("Invalid IP address to distribute.", kLocalStart, "dhcp_opt.DHCP_start_addr");
  } else if (!inSameNet(v.lan, v.start, classOf(v.lan))) {
    out.refusal = Refusal{kOtherNetwork, "Network Problem",         Icon::Stop, kLocalStart,
                          false,         "dhcp_opt.DHCP_start_addr"};
  } else if (v.poolSize < 1 || v.poolSize > 253) {
    out.refusal =
        local("The range of IP address in pool:1 ~ 253", kLocalPoolSize, "dhcp_opt.DHCP_end_addr");
    // The pool size is typed text, so it is selected for overtyping.
    out.refusal->selectAll = true;
  } else if ((v.start & 255) + v.poolSize - 1 > 255) {
    // The pool must end within the fourth octet: a start of .200 with 56 addresses ends at 255 and
    // passes, with 57 it is refused.
    out.refusal = local("IP address pool overflow!", kLocalStart, "dhcp_opt.DHCP_end_addr");
  }
  return out;
}

LocalPortValues localPortOf(const Configuration& cfg) {
  LocalPortValues v;
  v.lan = getIp(cfg.lan_port.ip_addr);
  v.mask = getIp(cfg.lan_port.net_mask);
  v.distribute = getU16(cfg.dhcp_opt.DHCP_server_enable) != 0;
  v.start = getIp(cfg.dhcp_opt.DHCP_start_addr);
  // Both ends count, so .100 to .149 gives 50. The 64-bit type lets an end below the start come
  // out as zero or less, which checkLocalPort refuses, instead of wrapping to a huge size.
  v.poolSize = std::int64_t{getIp(cfg.dhcp_opt.DHCP_end_addr)} - v.start + 1;
  return v;
}

// The hardware address and idle time are checked in every mode. Address and DNS checks apply only
// outside PPPoE, and account checks only with it.
std::optional<Refusal> checkGlobalPort(const GlobalPortValues& v) {
  char cells[6][3] = {};
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = 0; j < v.mac[i].size() && j < 2; ++j) cells[i][j] = v.mac[i][j];
  // k is the 1-based number of the bad cell, so 1 maps to kGlobalMac0 itself.
  if (int k = CheckMacAddr(cells); k >= 1 && k <= 6)
    return Refusal{"Illegal Mac Address", "MAC address", Icon::Stop,
                   kGlobalMac0 + k - 1,   true,          "protected_info.WAN_node_addr"};
  if (!v.pppoe) {
    if (v.staticIp) {
      if (!isUsableIp(v.wan)) return illegalIp(kGlobalWanIp, "wan_port.ip_addr");
      if (!maskFits(v.mask, v.wan)) return illegalIp(kGlobalWanMask, "wan_port.net_mask");
      if (!isUsableIp(v.gateway)) return illegalIp(kGlobalGateway, "DefaultGateWay");
    }
    if (v.staticDns) {
      if (!isUsableIp(v.dns1)) return illegalIp(kGlobalDns1, "DomainNameSrv");
      // A second DNS server is optional: 0 means none and passes.
      if (v.dns2 != 0 && !isUsableIp(v.dns2)) return illegalIp(kGlobalDns2, "DomainNameSrv2");
    }
  }
  // idleTime is 64 bits wide, so an oversized input arrives here intact and can be refused instead
  // of being cut to 16 bits.
  if (v.idleTime < 0 || v.idleTime > 65535)
    return Refusal{
        "Please input number 0 ~ 65535", "Manage", Icon::Exclamation, 0, false, "PPPoE_idle_time"};
  if (v.pppoe && !v.hasUser)
    return Refusal{"At least one field empty", "PPPoE", Icon::Exclamation, 0, false,
                   "PPPoE_Account.username"};
  if (v.pppoe && !v.hasPassword)
    return Refusal{"At least one field empty", "PPPoE", Icon::Exclamation, 0, false,
                   "PPPoE_Account.password"};
  return std::nullopt;
}

GlobalPortValues globalPortOf(const Configuration& cfg) {
  GlobalPortValues v;
  for (std::size_t i = 0; i < 6; ++i) {
    // Two hex digits and the terminator fill the cell exactly.
    char cell[3];
    std::snprintf(cell, sizeof cell, "%02x", cfg.protected_info.WAN_node_addr[i]);
    v.mac[i] = cell;
  }
  v.pppoe = testBit(cfg.wan_port.port_type, kPortTypeBitPppoe);
  // PPPoE takes precedence: both static flags are false under it, even if the record's own bits
  // say otherwise.
  v.staticIp = !v.pppoe && getU16(cfg.dhcp_opt.DHCP_client_enable) == 0;
  v.staticDns = !v.pppoe && testBit(cfg.mgmt_flag, kMgmtBitStaticDns);
  v.wan = getIp(cfg.wan_port.ip_addr);
  v.mask = getIp(cfg.wan_port.net_mask);
  v.gateway = getIp(cfg.DefaultGateWay);
  v.dns1 = getIp(cfg.DomainNameSrv);
  v.dns2 = getIp(cfg.DomainNameSrv2);
  v.idleTime = getU16(cfg.PPPoE_idle_time);
  // Only whether the account texts are empty is passed on; their content stays in the record.
  v.hasUser = textLength(cfg.PPPoE_Account.username) != 0;
  v.hasPassword = textLength(cfg.PPPoE_Account.password) != 0;
  return v;
}

}  // namespace rules
