/*
 * Drives the whole configuration sheet through its controls and compares the record in devCfg_mem,
 * byte by byte, with a copy taken beforehand. The fixture tests fill the record, open the sheet,
 * bring pages to the front and end with Save or Cancel, then read the message boxes back from the
 * scripted UI. The last two tests build a patterned record themselves and create the sheet
 * directly. The record is filled before the sheet opens, since the pages take their contents from
 * it, and edits reach it only through Save.
 */
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>
#include <cstring>

#include "pages/CCfgFilter.h"
#include "pages/CCfgVirtualSrv.h"
#include "pages/Selection.h"
#include "tests/pages/PagesFixture.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace vtest {
namespace {

class SheetTest : public PagesTest {};

// Bytes of the fields that go back to the gateway exactly as they came.
const Ranges kCarried = {{0, 1},     {14, 15},   {16, 31},   {58, 65},  {66, 66},
                         {440, 441}, {502, 505}, {506, 506}, {507, 507}};

TEST_F(SheetTest, CaptionTabsAndExactlyTwoButtons) {
  CConfigure& sheet = openSheet();
  EXPECT_EQ(sheet.windowTitle(), "Configure");
  // Opens on the first page; the others do not exist yet.
  EXPECT_EQ(sheet.activeIndex(), 0);
  // Creation has to be checked before the loop further down visits the pages, because showing a
  // page creates it.
  EXPECT_TRUE(sheet.page(0)->isCreated());
  for (int i = 1; i < sheet.pageCount(); ++i) EXPECT_FALSE(sheet.page(i)->isCreated()) << i;
  // The lookup gives null since a page that was not created has no controls yet.
  EXPECT_EQ(control<QWidget>(sheet.page(1), 1006), nullptr);
  ASSERT_GE(sheet.pageCount(), 3);
  EXPECT_EQ(sheet.tabBar()->tabText(0), "Management");
  EXPECT_EQ(sheet.tabBar()->tabText(1), "Local Port");
  EXPECT_EQ(sheet.tabBar()->tabText(2), "Global Port");
  QStringList texts;
  // Visits each page so that its buttons exist too; otherwise the search below would have nothing
  // to tell apart from the sheet's own buttons.
  for (int i = 0; i < sheet.pageCount(); ++i) sheet.setActivePage(i);
  // findChildren searches recursively and so returns the pages' buttons as well; a button belongs
  // to the sheet itself only if no page is its ancestor.
  for (auto* b : sheet.findChildren<QPushButton*>()) {
    bool onPage = false;
    for (int i = 0; i < sheet.pageCount(); ++i) onPage = onPage || sheet.page(i)->isAncestorOf(b);
    if (!onPage) texts << b->text();
  }
  EXPECT_EQ(texts, (QStringList{"Save", "Cancel"}));
}

TEST_F(SheetTest, SaveWithOnlyManagementChangesOnlyItsFields) {
  const Bytes before = recordBytes();
  QWidget* page = showPage(kManage);
  control<QCheckBox>(page, 1036)->click();
  control<QCheckBox>(page, 1014)->click();
  typeText(control<ui::Edit>(page, 1011), "pw9");
  typeText(control<ui::Edit>(page, 1012), "pw9");
  EXPECT_TRUE(m_sheet->save());
  const Bytes after = recordBytes();
  // The ranges are inclusive and only permit a change, they do not demand one, so the exact values
  // are checked separately below.
  expectOnlyChanged(before, after, {{52, 57}, {294, 295}});
  // The end iterator is exclusive: bytes 52 to 57 are compared, the three typed characters
  // followed by zeros up to the end of the range.
  EXPECT_EQ(std::vector<uint8_t>(after.begin() + 52, after.begin() + 58),
            (std::vector<uint8_t>{'p', 'w', '9', 0, 0, 0}));
  // Comparing whole bytes also catches a flipped bit that belongs to neither of the two clicked
  // boxes.
  EXPECT_EQ(after[294], 0x21);
  EXPECT_EQ(after[295], 0x80);
}

// Showing a page fills its controls from the record and Save converts them back, so the two
// conversions must be exact inverses for these three pages.
TEST_F(SheetTest, SaveOfUntouchedPagesWritesBackTheSameRecord) {
  const Bytes before = recordBytes();
  // A page that failed to show would make the comparison below pass without testing anything,
  // hence the assertion.
  for (int i : {kManage, kLocalPort, kGlobalPort}) ASSERT_TRUE(showPage(i)->isVisible());
  EXPECT_TRUE(m_sheet->save());
  EXPECT_EQ(recordBytes(), before);
  EXPECT_TRUE(boxes().empty());
}

TEST_F(SheetTest, CancelAfterEditingSeveralPagesLeavesTheRecord) {
  const Bytes before = recordBytes();
  QWidget* manage = showPage(kManage);
  control<QCheckBox>(manage, 1036)->click();
  QWidget* local = showPage(kLocalPort);
  typeAddress(control<ui::IpAddressCtrl>(local, 1006), "10.1.2.1");
  QWidget* global = showPage(kGlobalPort);
  // Leaving Local Port can be refused, which would keep that page in front; the edits that follow
  // need Global Port to be active.
  ASSERT_EQ(m_sheet->activeIndex(), kGlobalPort);
  typeText(control<ui::Edit>(global, 1026), "renamed");
  control<QAbstractButton>(global, 1027)->click();
  m_sheet->cancelButton()->click();
  EXPECT_EQ(m_sheet->result(), QDialog::Rejected);
  EXPECT_EQ(recordBytes(), before);
}

TEST_F(SheetTest, CarriedFieldsSurviveASaveThatChangedOthers) {
  auto* raw = devCfg_mem;
  // Fills the carried bytes with values from 0xA0 to 0xC4 that depend on their offset, for example
  // 0xAE at byte 14 and 0xB5 at byte 58. None is zero, so a page that clears or shifts such a
  // field is noticed.
  for (auto [first, last] : kCarried)
    for (std::size_t i = first; i <= last; ++i) raw[i] = static_cast<uint8_t>(0xA0 + i % 37);
  setText(m_cfg.sys.admin_password, "admin123");  // full width, no terminator
  // Taken after the pattern and the password are in place, so that these presets do not count as
  // changes.
  const Bytes before = recordBytes();
  QWidget* manage = showPage(kManage);
  control<QCheckBox>(manage, 1036)->click();
  QWidget* local = showPage(kLocalPort);
  typeAddress(control<ui::IpAddressCtrl>(local, 1006), "192.168.0.2");
  QWidget* global = showPage(kGlobalPort);
  typeText(control<ui::Edit>(global, 1026), "renamed");
  control<QAbstractButton>(global, 1027)->click();
  EXPECT_TRUE(m_sheet->save());
  const Bytes after = recordBytes();
  // Guards against a Save that wrote nothing, which would satisfy the checks of the carried bytes
  // trivially.
  EXPECT_NE(after, before);
  for (auto [first, last] : kCarried)
    for (std::size_t i = first; i <= last; ++i) EXPECT_EQ(after[i], before[i]) << "byte " << i;
  // ServiceName and WINSserver too: the pages load or hide them but never write them.
  expectOnlyChanged(
      before, after,
      {{2, 7}, {32, 51}, {52, 57}, {67, 74}, {75, 83}, {84, 95}, {96, 143}, {204, 295}});
}

// A bad address only warns: the sheet still becomes visible. With both addresses bad there are two
// boxes, Global Port first. All zeros is refused, and so is an odd first octet such as 0x01 or
// 0xFF, the mark of a group address, while the even 0x02 passes.
TEST_F(SheetTest, MacWarningsBeforeTheSheetOpens) {
  struct Case {
    std::array<uint8_t, 6> wan, lan;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0},
       {0x00, 0x50, 0xBA, 1, 2, 3},
       {"Illegal Global Port Mac Address! Please Modify in Global Port Page"}},
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55},
       {0x01, 0x00, 0x5E, 0, 0, 1},
       {"Illegal Local Port Mac Address!"}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       {0, 0, 0, 0, 0, 0},
       {"Illegal Global Port Mac Address! Please Modify in Global Port Page",
        "Illegal Local Port Mac Address!"}},
      {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {0x02, 0xAB, 0xCD, 0xEF, 0x01, 0x23}, {}},
  };
  for (const Case& c : cases) {
    // The scripted UI collects boxes across cases, so the previous case's must go before the count
    // is compared.
    m_ui->clear();
    std::memcpy(m_cfg.protected_info.WAN_node_addr, c.wan.data(), 6);
    std::memcpy(m_cfg.protected_info.LAN_node_addr, c.lan.data(), 6);
    CConfigure& sheet = openSheet();
    EXPECT_TRUE(sheet.isVisible());
    const auto got = boxes();
    ASSERT_EQ(got.size(), c.texts.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.texts[i]);
      EXPECT_EQ(got[i].caption, "MAC address");
      EXPECT_EQ(got[i].icon, plat::Icon::Stop);
    }
  }
}

TEST_F(SheetTest, OpenConfigureSheetRunsModallyAndSetsTheLanAddress) {
  std::memset(m_cfg.protected_info.WAN_node_addr, 0, 6);
  // Has to be arranged before OpenConfigureSheet, which does not return until the sheet closes.
  // The callback runs while the sheet is open and therefore sees SheetLanIP as set for it.
  whenModal([](QWidget* w) {
    EXPECT_EQ(SheetLanIP, ip("192.168.0.1"));
    static_cast<CConfigure*>(w)->okButton()->click();
  });
  // Save gives 1 even with the all-zero WAN address, here where the Global Port page is not
  // visited.
  EXPECT_EQ(OpenConfigureSheet(nullptr), 1);
  expectBoxes({{"Illegal Global Port Mac Address! Please Modify in Global Port Page", "MAC address",
                plat::Icon::Stop}});

  whenModal([](QWidget* w) { static_cast<CConfigure*>(w)->cancelButton()->click(); });
  EXPECT_EQ(OpenConfigureSheet(nullptr), 0);
}

TEST_F(SheetTest, RefusedKillActiveKeepsThePageInFront) {
  const Bytes before = recordBytes();
  QWidget* local = showPage(kLocalPort);
  auto* lan = control<ui::IpAddressCtrl>(local, 1006);
  typeAddress(lan, "192.168.0.0");
  // Moves the focus off the address first, so that finding it there again proves the refusal put
  // it back.
  control<QWidget>(local, 1008)->setFocus();
  // By the tab bar, as the operator clicks it.
  m_sheet->tabBar()->setCurrentIndex(kGlobalPort);
  EXPECT_EQ(m_sheet->activeIndex(), kLocalPort);
  // The click has already moved the tab bar to Global Port, so the sheet must set it back to match
  // the page that stays.
  EXPECT_EQ(m_sheet->tabBar()->currentIndex(), kLocalPort);
  EXPECT_FALSE(m_sheet->page(kGlobalPort)->isCreated());
  EXPECT_TRUE(ui::hasFocusWithin(lan));
  // Save refused too: nothing written, the sheet stays open.
  m_sheet->okButton()->click();
  EXPECT_TRUE(m_sheet->isVisible());
  EXPECT_FALSE(m_sheet->saved());
  EXPECT_EQ(recordBytes(), before);
  // One box comes from the refused tab change and one from the refused Save, which runs the same
  // check.
  expectBoxes({{"Invalid IP address.", "Local Port", plat::Icon::Exclamation},
               {"Invalid IP address.", "Local Port", plat::Icon::Exclamation}});
}

// The LAN address accepted on leaving the Local Port page is the one the Virtual Server and
// Packet Filter pages check against at once, before Save, also when they were created earlier.
TEST_F(SheetTest, LanAddressLeftOnLocalPortRulesTheLaterPagesBeforeSave) {
  constexpr int kVirtualServer = 3, kPacketFilter = 4;
  // A zero port or filter type marks a slot as unused. Both lists thus start empty, and the sizes
  // checked below count only what this test adds.
  for (auto& slot : m_cfg.VirtualServers) setU16(slot.port_virtual, 0);
  for (auto& slot : m_cfg.filter) slot.filtertype = 0;
  auto* vs = static_cast<CCfgVirtualSrv*>(showPage(kVirtualServer));
  QWidget* local = showPage(kLocalPort);
  typeAddress(control<ui::IpAddressCtrl>(local, 1006), "10.0.0.1");
  // The mask and the first address to distribute move to the 10 network as well, so that Local
  // Port's own checks let the operator leave.
  control<ui::IpAddressCtrl>(local, 1008)->setAddress(ip("255.0.0.0"));
  control<ui::IpAddressCtrl>(local, 1013)->setAddress(ip("10.0.0.100"));
  ASSERT_TRUE(m_sheet->setActivePage(kVirtualServer));
  EXPECT_EQ(getIp(m_cfg.lan_port.ip_addr), ip("192.168.0.1"));  // not written yet

  auto addServer = [vs](const char* server, const char* port) {
    control<QAbstractButton>(vs, 1049)->click();  // By Port Number
    control<ui::Edit>(vs, 1029)->setText(port);
    control<ui::IpAddressCtrl>(vs, 1030)->setAddress(ip(server));
    control<QAbstractButton>(vs, 1031)->click();
  };
  addServer("10.1.2.3", "8080");
  // Belonged to the LAN before the change; it is refused now, which leaves the list at one entry.
  addServer("192.168.0.5", "8081");
  EXPECT_EQ(vs->vsList().size(), 1u);

  auto* filter = static_cast<CCfgFilter*>(showPage(kPacketFilter));
  auto addIp = [filter](int direction, const char* address) {
    control<QAbstractButton>(filter, direction)->click();
    control<ui::IpAddressCtrl>(filter, 1047)->setAddress(ip(address));
    control<QAbstractButton>(filter, 1053)->click();
  };
  addIp(1051, "10.0.0.5");    // From Local IP: inside 10.0.0.1's network
  addIp(1052, "10.200.0.7");  // To Remote IP: refused, it is local now
  addIp(1052, "192.168.0.7");
  EXPECT_EQ(filter->filterList().size(), 2u);

  const char* const kOtherNet =
      "The IP address you set is NOT belonged to the same network as your computer is using";
  expectBoxes({{kOtherNet, "Network Setting Warning", plat::Icon::Exclamation},
               {kOtherNet, "Network Problem", plat::Icon::Stop},
               {"IP address is NOT a WAN IP", "Network Problem", plat::Icon::Stop}});
}

}  // namespace
}  // namespace vtest

// The sheet over pages shown alone, on a patterned record.
using vtest::bytesOf;
using vtest::ip;

namespace {

// A patterned record whose two MAC addresses are valid and whose virtual server slots are all
// unused. `lan` is in host order, as ip() returns it.
Configuration lanRecord(std::uint32_t lan) {
  Configuration cfg = vtest::patternedRecord();
  const std::uint8_t wan[6] = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x33};
  const std::uint8_t lanMac[6] = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x34};
  std::memcpy(cfg.protected_info.WAN_node_addr, wan, 6);
  std::memcpy(cfg.protected_info.LAN_node_addr, lanMac, 6);
  setIp(cfg.lan_port.ip_addr, lan);
  for (auto& s : cfg.VirtualServers) setU16(s.port_virtual, 0);
  return cfg;
}

TEST(Sheet, SixPagesAndTheLanAddressReachesTheVirtualServerPage) {
  // Declared before the sheet, so the scripted boxes are in place when it is created and outlive
  // it.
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
  // Clears the six address fields, since the pattern left in them need not pass the page's checks
  // on Save.
  for (int id : {1022, 1024, 1030, 1028, 1029, 1026})
    control<ui::IpAddressCtrl>(adv, id)->setAddress(0);
  ASSERT_TRUE(sheet->save());
  const auto* b = devCfg_mem;
  const auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // Six addresses of four bytes each, all written as zero.
  EXPECT_EQ(bytesOf(b + 442, 24), std::vector<std::uint8_t>(24, 0));
  // The Virtual Server and Packet Filter pages were never shown: their fields are untouched.
  EXPECT_EQ(bytesOf(b + 144, 60), bytesOf(o + 144, 60));
  // The filter table above is six slots of ten bytes, from 144 to 203; this block runs from 296 to
  // 439.
  EXPECT_EQ(bytesOf(b + 296, 144), bytesOf(o + 296, 144));
  EXPECT_EQ(bytesOf(b + 498, 4), bytesOf(o + 498, 4));
}

}  // namespace
