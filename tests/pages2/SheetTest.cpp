/*
 * Drives the complete configuration sheet with all its pages against the record in devCfg_mem.
 * Each test fills that buffer before creating the sheet, edits a page through its control ids,
 * leaves by cancel or save, and compares the buffer with a copy of the original bytes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTabBar>

#include "pages/CCfgVirtualSrv.h"
#include "tests/pages2/PageHarness.h"

using pages2::bytesOf;
using pages2::ip;

namespace {

// Makes the patterned record usable by the pages: unicast adapter addresses, the given LAN
// address, and no virtual server in use, so that list starts empty.
Configuration lanRecord(std::uint32_t lan) {
  Configuration cfg = pages2::patternedRecord();
  const std::uint8_t wan[6] = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x33};
  const std::uint8_t lanMac[6] = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x34};
  std::memcpy(cfg.protected_info.WAN_node_addr, wan, 6);
  std::memcpy(cfg.protected_info.LAN_node_addr, lanMac, 6);
  setIp(cfg.lan_port.ip_addr, lan);
  for (auto& s : cfg.VirtualServers) setU16(s.port_virtual, 0);
  return cfg;
}

TEST(Sheet, SixPagesAndTheLanAddressReachesTheVirtualServerPage) {
  vtest::ScopedUi boxes;
  const Configuration before = lanRecord(ip(10, 0, 0, 1));
  std::memcpy(devCfg_mem, &before, sizeof before);
  auto sheet = createConfigureSheet(nullptr);
  ASSERT_EQ(sheet->pageCount(), 6);
  const char* titles[] = {"Management",     "Local Port",    "Global Port",
                          "Virtual Server", "Packet Filter", "Advance"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(sheet->tabBar()->tabText(i).toStdString(), titles[i]);

  ASSERT_TRUE(sheet->setActivePage(3));
  auto* page = sheet->page(3);
  control<QAbstractButton>(page, 1049)->click();  // By Port Number
  control<ui::Edit>(page, 1029)->setText("8080");
  control<ui::IpAddressCtrl>(page, 1030)->setAddress(ip(10, 1, 2, 3));  // class A: same network
  control<QAbstractButton>(page, 1031)->click();
  ASSERT_EQ(static_cast<CCfgVirtualSrv*>(page)->vsList().size(), 1u);

  // Cancel writes nothing.
  sheet->cancel();
  EXPECT_EQ(bytesOf(devCfg_mem, 508), bytesOf(&before, 508));
}

TEST(Sheet, SaveWritesOnlyThePagesThatWereShown) {
  vtest::ScopedUi boxes;
  const Configuration before = lanRecord(ip(192, 168, 0, 1));
  std::memcpy(devCfg_mem, &before, sizeof before);
  auto sheet = createConfigureSheet(nullptr);
  ASSERT_TRUE(sheet->setActivePage(5));  // Advance, with the patterned (unused-looking) routes
  auto* adv = sheet->page(5);
  // These are the six address fields of the two routes. With all of them zero both routes count as
  // unused, so the page has nothing to refuse when saving.
  for (int id : {1022, 1024, 1030, 1028, 1029, 1026})
    control<ui::IpAddressCtrl>(adv, id)->setAddress(0);
  ASSERT_TRUE(sheet->save());
  const auto* b = devCfg_mem;
  const auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // The zeros typed in replaced the pattern in both 12-byte routes, so the shown page was really
  // written.
  EXPECT_EQ(bytesOf(b + 442, 24), std::vector<std::uint8_t>(24, 0));
  // The Virtual Server and Packet Filter pages were never shown: their fields are untouched.
  EXPECT_EQ(bytesOf(b + 144, 60), bytesOf(o + 144, 60));
  // All twelve virtual server slots, followed below by the DMZ host. A page that was written
  // without being shown would disturb these bytes.
  EXPECT_EQ(bytesOf(b + 296, 144), bytesOf(o + 296, 144));
  EXPECT_EQ(bytesOf(b + 498, 4), bytesOf(o + 498, 4));
}

}  // namespace
