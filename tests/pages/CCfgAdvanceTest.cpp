/*
 * Drives the static route page through a harness that loads a record, sets controls by id and
 * saves the sheet. The tests follow two routes from record bytes into address controls and back,
 * and compare the bytes around them to show that a save touches nothing else. Refused input must
 * leave the whole 508-byte record as it was.
 */
#include <gtest/gtest.h>

#include "pages/CCfgAdvance.h"
#include "tests/pages/PagesFixture.h"

using vtest::bytesOf;
using vtest::ip;
using vtest::record;

namespace {

using Harness = vtest::PageHarness<CCfgAdvance>;
// The ids don't follow the field order: gateway 1 is 1030, while gateway 2 is 1026.
constexpr int kDest1 = 1022, kMask1 = 1024, kGw1 = 1030, kDest2 = 1028, kMask2 = 1029, kGw2 = 1026;

Configuration sampleRecord() {
  Configuration cfg = vtest::patternedRecord();
  // Each route takes 12 bytes: destination, mask, gateway, with the first octet first. The second
  // route is all zeros, which the page accepts as unused.
  const std::uint8_t routes[24] = {10, 0, 0, 0, 255, 0, 0, 0, 192, 168, 0, 254,
                                   0,  0, 0, 0, 0,   0, 0, 0, 0,   0,   0, 0};
  std::memcpy(cfg.staticRoute, routes, sizeof routes);
  return cfg;
}

TEST(CCfgAdvance, FillsFromTheRecordAndHidesTheMailControls) {
  Harness h(sampleRecord());
  EXPECT_EQ(h.ctl<ui::IpAddressCtrl>(kDest1)->address(), ip(10, 0, 0, 0));
  EXPECT_EQ(h.ctl<ui::IpAddressCtrl>(kMask1)->address(), ip(255, 0, 0, 0));
  EXPECT_EQ(h.ctl<ui::IpAddressCtrl>(kGw1)->address(), ip(192, 168, 0, 254));
  EXPECT_EQ(h.ctl<ui::IpAddressCtrl>(kDest2)->address(), 0u);
  for (int id : {1071, 1072, 1092, 1073, 1074, 1075, 1076, 1093, 1097})
    EXPECT_FALSE(h.ctl<QWidget>(id)->isVisible()) << id;
  for (int id : {kDest1, kMask1, kGw1, kDest2, kMask2, kGw2}) {
    EXPECT_TRUE(h.ctl<QWidget>(id)->isVisible()) << id;
    EXPECT_TRUE(h.ctl<QWidget>(id)->isEnabled()) << id;
  }
}

TEST(CCfgAdvance, LeavingWithABadRouteKeepsThePageAndFocusesTheControl) {
  const Configuration before = sampleRecord();
  Harness h(before);
  struct Step {
    int id;
    std::uint32_t value;
    int focus;  // 0: saved
  };
  // The steps share one page, so each builds on the values left by the one before. In the last
  // step route 2 still has its bad gateway, so focus on kDest1 proves the checking order.
  const Step steps[] = {
      {kDest2, ip(255, 255, 255, 255), kDest2},
      {kDest2, ip(172, 16, 0, 0), kGw2},  // gateway 0.0.0.0
      {kGw2, ip(192, 168, 0, 0), kGw2},   // network address as gateway
      {kDest1, 0, kDest1},                // route 1 is checked first
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.focus);
    h.setIp(s.id, s.value);
    EXPECT_FALSE(h.sheet().save());
    EXPECT_EQ(h.lastBox(), "Illegal IP address|Static Route|exclamation");
    EXPECT_TRUE(h.focused(s.focus));
    EXPECT_EQ(bytesOf(devCfg_mem, 508), bytesOf(&before, 508));
  }
  h.setIp(kDest1, ip(10, 0, 0, 0));
  h.setIp(kGw2, ip(192, 168, 0, 1));
  // A zero mask is accepted even though route 2 now has a destination and a gateway.
  h.setIp(kMask2, 0);
  ASSERT_TRUE(h.sheet().save());
  EXPECT_EQ(h.boxCount(), 0u);
  const auto* b = reinterpret_cast<const std::uint8_t*>(&record());
  EXPECT_EQ(bytesOf(b + 442, 24),
            (std::vector<std::uint8_t>{10,  0,  0, 0, 255, 0, 0, 0, 192, 168, 0, 254,  //
                                       172, 16, 0, 0, 0,   0, 0, 0, 192, 168, 0, 1}));
  // The routes fill bytes 442 to 465, so these two comparisons cover the rest of the 508 bytes.
  EXPECT_EQ(bytesOf(b, 442), bytesOf(&before, 442));
  EXPECT_EQ(bytesOf(b + 466, 42),
            bytesOf(reinterpret_cast<const std::uint8_t*>(&before) + 466, 42));
}

TEST(CCfgAdvance, UnusedRoutesAreWrittenAsZeros) {
  Configuration cfg = sampleRecord();
  std::memset(cfg.staticRoute, 0, sizeof cfg.staticRoute);
  Harness h(cfg);
  ASSERT_TRUE(h.sheet().save());
  EXPECT_EQ(bytesOf(record().staticRoute, 24), std::vector<std::uint8_t>(24, 0));
}

}  // namespace
