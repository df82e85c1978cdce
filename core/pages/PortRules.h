#pragma once
// The Local Port and Global Port pages' checks when the page is left, without widgets: the
// pages fill the values from their controls, `vornet config set` and a restore from a record.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "config/Configuration.h"
#include "core/pages/Refusal.h"

namespace rules {

// Control ids of the Local Port page that a refusal names.
inline constexpr int kLocalLanIp = 1006, kLocalLanMask = 1008, kLocalStart = 1013,
                     kLocalPoolSize = 1015;

struct LocalPortValues {
  std::uint32_t lan = 0;  // host order, as the IP address controls give them
  std::uint32_t mask = 0;
  bool distribute = false;  // the DHCP server hands out the pool
  std::uint32_t start = 0;
  std::int64_t poolSize = 0;  // number of addresses in the pool
};

struct LocalPortCheck {
  // Shown first and never refuses: the LAN address is outside the PC's network.
  std::optional<Refusal> warning;
  std::optional<Refusal> refusal;
};

// The page's checks in its order. `host` is the PC's address (host order); without it the
// network warning is not computed.
LocalPortCheck checkLocalPort(const LocalPortValues& v,
                              std::optional<std::uint32_t> host = std::nullopt);
LocalPortValues localPortOf(const Configuration& cfg);

// Control ids of the Global Port page that a refusal names (MAC edits are kGlobalMac0 + 0..5).
inline constexpr int kGlobalMac0 = 1039, kGlobalWanIp = 1017, kGlobalWanMask = 1018,
                     kGlobalGateway = 1019, kGlobalDns1 = 1020, kGlobalDns2 = 1021;

struct GlobalPortValues {
  std::array<std::string, 6> mac;  // the six hardware address texts; 2 characters count
  bool pppoe = false;
  bool staticIp = false;   // address, mask and gateway are set by hand
  bool staticDns = false;  // the DNS servers are set by hand
  std::uint32_t wan = 0, mask = 0, gateway = 0, dns1 = 0, dns2 = 0;  // host order
  std::int64_t idleTime = 0;                                         // minutes
  bool hasUser = false, hasPassword = false;
};

std::optional<Refusal> checkGlobalPort(const GlobalPortValues& v);
// The record's values as the page would check them: static addressing outside PPPoE when the
// DHCP client is off, static DNS outside PPPoE when the record says so.
GlobalPortValues globalPortOf(const Configuration& cfg);

}  // namespace rules
