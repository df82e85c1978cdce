/*
 * Moves the two static routes between the record and host-order values and checks them. read and
 * write are inverse conversions and do no checking, so validate has to be called separately. It
 * works on the values alone, which lets a page and a whole record share it.
 */
#include "core/pages/StaticRoutes.h"

#include <string>

#include "core/pages/AddressRules.h"

namespace rules {

namespace {

// The index is zero-based, so the second route's destination is "staticRoute[1].routeIP".
std::string routeField(std::size_t i, const char* leaf) {
  return "staticRoute[" + std::to_string(i) + "]." + leaf;
}

}  // namespace

std::array<StaticRoute, 2> StaticRoutes::read(const Configuration& cfg) {
  std::array<StaticRoute, 2> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = {getIp(cfg.staticRoute[i].routeIP), getIp(cfg.staticRoute[i].routeMask),
              getIp(cfg.staticRoute[i].routeGetWay)};
  }
  return out;
}

void StaticRoutes::write(Configuration& cfg, const std::array<StaticRoute, 2>& routes) {
  for (std::size_t i = 0; i < routes.size(); ++i) {
    setIp(cfg.staticRoute[i].routeIP, routes[i].dest);
    setIp(cfg.staticRoute[i].routeMask, routes[i].mask);
    setIp(cfg.staticRoute[i].routeGetWay, routes[i].gateway);
  }
}

std::optional<Refusal> StaticRoutes::validate(const std::array<StaticRoute, 2>& routes) {
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const StaticRoute& r = routes[i];
    // Only a wholly zero route is skipped; one with just a mask or gateway filled in goes on and
    // is refused for its zero destination.
    if (r.dest == 0 && r.mask == 0 && r.gateway == 0) continue;  // unused route
    if (r.dest == 0 || r.dest == 0xFFFFFFFFu) {
      return Refusal{"Illegal IP address", "Static Route", plat::Icon::Exclamation,
                     kRouteIds[i][0],      false,          routeField(i, "routeIP")};
    }
    // The gateway gets the full address check, while the destination is only kept from being all
    // zeros or all ones.
    if (!isUsableIp(r.gateway)) {
      return Refusal{"Illegal IP address", "Static Route", plat::Icon::Exclamation,
                     kRouteIds[i][2],      false,          routeField(i, "routeGetWay")};
    }
  }
  return std::nullopt;
}

}  // namespace rules
