/*
 * Tests the static route rules on two levels. Validation takes a pair of routes as host-order
 * numbers and yields either nothing or a message with the control to focus. Reading and writing
 * are checked against raw record bytes, so a change of layout or byte order shows up even if read
 * and write still agree with each other.
 */
#include <gtest/gtest.h>

#include "core/pages/StaticRoutes.h"
#include "tests/support/Bytes.h"

using namespace rules;
using vtest::bytesOf;
using vtest::ip;

namespace {

TEST(StaticRoutes, Validation) {
  // All three fields zero means the route is unused and accepted. One non-zero field is enough to
  // have it checked, as the case with only a mask shows.
  const StaticRoute unused{};
  const StaticRoute good{ip(10, 0, 0, 0), ip(255, 0, 0, 0), ip(192, 168, 0, 254)};
  struct Case {
    const char* what;
    StaticRoute r1, r2;
    // In the refused cases 1022 and 1030 stand for route 1's destination and gateway, 1028 and
    // 1026 for route 2's.
    int focus;  // 0: accepted
  };
  const Case cases[] = {
      {"both unused", unused, unused, 0},
      {"class A route", good, unused, 0},
      {"mask 0.0.0.0", {ip(10, 0, 0, 0), 0, ip(192, 168, 0, 254)}, unused, 0},
      {"destination 0", {0, ip(255, 0, 0, 0), ip(192, 168, 0, 1)}, unused, 1022},
      {"destination 0, only gateway set", {0, 0, ip(192, 168, 0, 1)}, unused, 1022},
      {"destination all ones", {0xFFFFFFFFu, 0, 0}, unused, 1022},
      {"destination all ones, good gateway",
       {0xFFFFFFFFu, ip(255, 255, 255, 0), ip(192, 168, 0, 1)},
       unused,
       1022},
      {"gateway 0", {ip(172, 16, 0, 0), ip(255, 255, 0, 0), 0}, unused, 1030},
      {"gateway network address", {ip(172, 16, 0, 0), 0, ip(192, 168, 0, 0)}, unused, 1030},
      {"only the mask set", {0, ip(255, 255, 255, 0), 0}, unused, 1022},
      {"route 2 destination", good, {0xFFFFFFFFu, 0, ip(192, 168, 0, 1)}, 1028},
      {"route 2 gateway", unused, {ip(10, 0, 0, 0), 0, ip(240, 0, 0, 1)}, 1026},
      {"route 1 refused first", {0, 1, 0}, {0, 1, 0}, 1022},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = StaticRoutes::validate({c.r1, c.r2});
    if (c.focus == 0) {
      EXPECT_FALSE(out) << out->text;
      continue;
    }
    ASSERT_TRUE(out);
    EXPECT_EQ(out->text, "Illegal IP address");
    EXPECT_EQ(out->caption, "Static Route");
    EXPECT_EQ(out->icon, plat::Icon::Exclamation);
    EXPECT_EQ(out->focusId, c.focus);
  }
}

TEST(StaticRoutes, ReadAndWriteInNetworkOrder) {
  const Configuration before = vtest::patternedRecord();
  Configuration cfg = before;
  // The second route is passed empty, so its twelve bytes must be overwritten with zeros and not
  // left as they were.
  StaticRoutes::write(cfg, {{{ip(10, 0, 0, 0), ip(255, 0, 0, 0), ip(192, 168, 0, 254)}, {}}});
  auto* b = reinterpret_cast<const std::uint8_t*>(&cfg);
  auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // Two routes of 12 bytes start at offset 442, each as destination, mask and gateway with the
  // most significant byte first.
  EXPECT_EQ(bytesOf(b + 442, 24),
            (std::vector<std::uint8_t>{0x0A, 0, 0, 0, 0xFF, 0, 0, 0, 0xC0, 0xA8, 0x00, 0xFE,  //
                                       0,    0, 0, 0, 0,    0, 0, 0, 0,    0,    0,    0}));
  // Together with the next check this covers bytes 0 to 441 and 466 to 507, the rest of the 508
  // bytes, which must stay as they were.
  EXPECT_EQ(bytesOf(b, 442), bytesOf(o, 442));
  EXPECT_EQ(bytesOf(b + 466, 42), bytesOf(o + 466, 42));
  const auto routes = StaticRoutes::read(cfg);
  EXPECT_EQ(routes[0].gateway, ip(192, 168, 0, 254));
  EXPECT_EQ(routes[0].mask, ip(255, 0, 0, 0));
  EXPECT_EQ(routes[1].dest, 0u);
}

}  // namespace
