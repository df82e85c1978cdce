/*
 * Runs the page checks on a whole configuration record and returns the first refusal. Each helper
 * converts the record into one page's values and hands them to that page's own check, so the rules
 * themselves live elsewhere. checkRecord runs all three in order, while checkRecordChange compares
 * two records to choose which to run.
 */
#include "core/pages/RecordRules.h"

#include <cstring>

#include "core/pages/PortRules.h"
#include "core/pages/StaticRoutes.h"

namespace rules {

namespace {

// Compares raw bytes. Taking references keeps an array argument an array, so sizeof covers all its
// elements and not a pointer.
template <typename T>
bool changed(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) != 0;
}

std::optional<Refusal> localPort(const Configuration& c) {
  // No PC address is passed, so no network warning is computed and only the refusal matters.
  return checkLocalPort(localPortOf(c)).refusal;
}

std::optional<Refusal> globalPort(const Configuration& c) {
  return checkGlobalPort(globalPortOf(c));
}

std::optional<Refusal> advance(const Configuration& c) {
  return StaticRoutes::validate(StaticRoutes::read(c));
}

}  // namespace

// The comparison only selects the groups; a selected group is checked with all its values from
// after. Changing just the LAN mask therefore also tests the stored DHCP pool, and an untouched
// group cannot block the change.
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
  // Both routes are checked when either one differs.
  if (changed(before.staticRoute, after.staticRoute)) return advance(after);
  return std::nullopt;
}

std::optional<Refusal> checkRecord(const Configuration& record) {
  if (auto r = localPort(record)) return r;
  if (auto r = globalPort(record)) return r;
  return advance(record);
}

}  // namespace rules
