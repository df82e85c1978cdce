#pragma once
// The Advance page's rules without widgets: the two static routes, their check when the page is
// left and their write-back into the record.
#include <array>
#include <cstdint>
#include <optional>

#include "config/Configuration.h"
#include "core/pages/Refusal.h"

namespace rules {

struct StaticRoute {
  std::uint32_t dest = 0;  // host order, as the IP address controls give them
  std::uint32_t mask = 0;
  std::uint32_t gateway = 0;
};

// Control ids of route 1 and route 2: destination, mask, gateway.
inline constexpr std::array<std::array<int, 3>, 2> kRouteIds = {
    {{1022, 1024, 1030}, {1028, 1029, 1026}}};

class StaticRoutes {
 public:
  static std::array<StaticRoute, 2> read(const Configuration& cfg);
  static void write(Configuration& cfg, const std::array<StaticRoute, 2>& routes);
  // Route 1, then route 2; the first refusal names the control that takes the focus.
  static std::optional<Refusal> validate(const std::array<StaticRoute, 2>& routes);
};

}  // namespace rules
