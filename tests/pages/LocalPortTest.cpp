/*
 * Drives the Local Port page through its real widgets and checks what it shows, what it refuses
 * and which record bytes it writes. Tests look up widgets by control id, set or type values, then
 * leave the page with setActivePage or call save. Results are read from the captured message
 * boxes, SheetLanIP and the raw record. The page takes its values from the record when the sheet
 * is built, so a test that changes the record afterwards has to drop m_sheet first.
 */
#include <QRadioButton>
#include <cstring>

#include "pages/Selection.h"
#include "tests/pages/PagesFixture.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace vtest {
namespace {

class LocalPortTest : public PagesTest {
 protected:
  // Finding the page also activates it, and builds the sheet if there is none. The accessors below
  // go through here, so a check of the active page has to come before the next accessor call.
  QWidget* page() { return showPage(kLocalPort); }
  ui::IpAddressCtrl* address(int id) { return control<ui::IpAddressCtrl>(page(), id); }
  ui::Edit* poolSize() { return control<ui::Edit>(page(), 1015); }
  QRadioButton* radio(int id) { return control<QRadioButton>(page(), id); }
};

// Two different boxes carry this text: an exclamation for the LAN address, which still lets the
// user leave, and a stop box for the start address, which does not.
const char* const kOtherNet =
    "The IP address you set is NOT belonged to the same network as your computer is using";

TEST_F(LocalPortTest, FillsFromTheRecord) {
  EXPECT_TRUE(radio(1028)->isChecked());
  EXPECT_FALSE(radio(1009)->isChecked());
  EXPECT_EQ(address(1006)->address(), ip("192.168.0.1"));
  EXPECT_EQ(address(1008)->address(), ip("255.255.255.0"));
  EXPECT_EQ(address(1013)->address(), ip("192.168.0.100"));
  EXPECT_EQ(poolSize()->text(), "50");
  EXPECT_TRUE(address(1013)->isEnabled() && poolSize()->isEnabled());

  // With the sheet dropped, the next radio() call builds a new one that shows the changed flag.
  m_sheet.reset();
  setU16(m_cfg.dhcp_opt.DHCP_server_enable, 0);
  EXPECT_TRUE(radio(1009)->isChecked());
  EXPECT_FALSE(address(1013)->isEnabled() || poolSize()->isEnabled());
  radio(1028)->click();
  EXPECT_TRUE(address(1013)->isEnabled() && poolSize()->isEnabled());
  radio(1009)->click();
  EXPECT_FALSE(address(1013)->isEnabled() || poolSize()->isEnabled());
}

TEST_F(LocalPortTest, FieldRangesAndDigitsOnly) {
  // The last octet of the LAN address is capped at 254, whereas the last octet of the mask may
  // reach 255.
  typeText(address(1006)->fieldEdit(3), "255");
  EXPECT_EQ(address(1006)->octet(3), 254);
  typeText(address(1008)->fieldEdit(3), "255");
  EXPECT_EQ(address(1008)->octet(3), 255);
  // Letters are dropped and the field is full after three digits, so 1, 2 and 3 stay and the 4 is
  // lost.
  typeText(poolSize(), "1a2b34");
  EXPECT_EQ(poolSize()->text(), "123");
}

TEST_F(LocalPortTest, StartAddressFollowsTheLanAddress) {
  typeAddress(address(1006), "10.1.2.1");
  EXPECT_EQ(address(1013)->address(), ip("10.1.2.100"));
  typeText(address(1006)->fieldEdit(3), "77");  // fourth octet: start keeps its own
  EXPECT_EQ(address(1013)->address(), ip("10.1.2.100"));
}

TEST_F(LocalPortTest, KillActiveChecksInOrder) {
  struct Case {
    const char* name;
    const char *lan, *mask;
    bool distribute;
    const char* start;
    const char* pool;
    std::vector<Box> boxes;
    int focus;  // 0: the page is left
  };
  const Box warning{kOtherNet, "Network Setting Warning", plat::Icon::Exclamation};
  auto local = [](const char* text) { return Box{text, "Local Port", plat::Icon::Exclamation}; };
  const Box range = local("The range of IP address in pool:1 ~ 253");
  const Case cases[] = {
      {"valid", "192.168.0.1", "255.255.255.0", true, "192.168.0.100", "50", {}, 0},
      {"lan host 0",
       "192.168.0.0",
       "255.255.255.0",
       true,
       "192.168.0.100",
       "50",
       {local("Invalid IP address.")},
       1006},
      {"lan broadcast",
       "192.168.0.255",
       "255.255.255.0",
       true,
       "192.168.0.100",
       "50",
       {local("Invalid IP address.")},
       1006},
      {"other network warns only", "10.0.0.1", "255.0.0.0", true, "10.0.0.100", "50", {warning}, 0},
      {"warning then mask",
       "10.0.0.1",
       "0.0.0.0",
       true,
       "10.0.0.100",
       "50",
       {warning, local("Invalid Subnetmask.")},
       1008},
      {"short mask",
       "192.168.0.1",
       "255.255.0.0",
       true,
       "192.168.0.100",
       "50",
       {local("Invalid Subnetmask.")},
       1008},
      {"start host 0",
       "192.168.0.1",
       "255.255.255.0",
       true,
       "192.168.0.0",
       "50",
       {local("Invalid IP address to distribute.")},
       1013},
      {"start outside the LAN",
       "224.0.0.1",
       "255.255.255.255",
       true,
       "224.0.0.100",
       "50",
       {warning, {kOtherNet, "Network Problem", plat::Icon::Stop}},
       1013},
      {"pool 0", "192.168.0.1", "255.255.255.0", true, "192.168.0.100", "0", {range}, 1015},
      {"pool 254", "192.168.0.1", "255.255.255.0", true, "192.168.0.1", "254", {range}, 1015},
      {"pool empty", "192.168.0.1", "255.255.255.0", true, "192.168.0.100", "", {range}, 1015},
      {"pool 1", "192.168.0.1", "255.255.255.0", true, "192.168.0.100", "1", {}, 0},
      {"pool 253", "192.168.0.1", "255.255.255.0", true, "192.168.0.2", "253", {}, 0},
      {"pool ends at .255", "192.168.0.1", "255.255.255.0", true, "192.168.0.200", "56", {}, 0},
      {"pool past .255",
       "192.168.0.1",
       "255.255.255.0",
       true,
       "192.168.0.200",
       "57",
       {local("IP address pool overflow!")},
       1013},
      {"pool not checked without DHCP",
       "192.168.0.1",
       "255.255.255.0",
       false,
       "192.168.0.0",
       "0",
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One sheet serves all the cases, so each case clears the old boxes and sets all five inputs
    // again.
    m_ui->clear();
    address(1006)->setAddress(ip(c.lan));
    address(1008)->setAddress(ip(c.mask));
    radio(c.distribute ? 1028 : 1009)->click();
    // The start is set after the LAN address because editing that address rewrites the first three
    // octets of the start. Setters also reach fields that are disabled without DHCP, where typing
    // would not.
    address(1013)->setAddress(ip(c.start));
    poolSize()->setText(c.pool);
    const bool left = m_sheet->setActivePage(kManage);
    EXPECT_EQ(left, c.focus == 0);
    const auto got = boxes();
    // A fatal check, since the loop below indexes both lists by the same i.
    ASSERT_EQ(got.size(), c.boxes.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].text, c.boxes[i].text);
      EXPECT_EQ(got[i].caption, c.boxes[i].caption);
      EXPECT_EQ(got[i].icon, c.boxes[i].icon);
    }
    if (c.focus) {
      EXPECT_EQ(m_sheet->activeIndex(), kLocalPort);
      EXPECT_TRUE(ui::hasFocusWithin(control<QWidget>(page(), c.focus))) << c.focus;
      // A refused pool size comes back fully selected, so the next key typed replaces it.
      if (c.focus == 1015) {
        EXPECT_EQ(poolSize()->selectedText(), poolSize()->text());
      }
    } else {
      EXPECT_EQ(SheetLanIP, ip(c.lan));
    }
    m_sheet->setActivePage(kLocalPort);
  }
}

TEST_F(LocalPortTest, LeavingUpdatesSheetLanIpBeforeSave) {
  typeAddress(address(1006), "10.0.0.1");
  address(1008)->setAddress(ip("255.0.0.0"));
  // SetUp zeroed this value, so opening the sheet has loaded it from the record; typing alone does
  // not change it.
  EXPECT_EQ(SheetLanIP, ip("192.168.0.1"));
  ASSERT_TRUE(m_sheet->setActivePage(kGlobalPort));
  EXPECT_EQ(SheetLanIP, ip("10.0.0.1"));
  EXPECT_EQ(getIp(m_cfg.lan_port.ip_addr), ip("192.168.0.1"));  // not written yet
  // Outside the PC's network: a warning, and the address is saved all the same.
  expectBoxes({{kOtherNet, "Network Setting Warning", plat::Icon::Exclamation}});
  ASSERT_TRUE(m_sheet->save());
  // The address takes four bytes from offset 67 and the mask the next four, both with the high
  // byte first.
  EXPECT_EQ(0, std::memcmp(devCfg_mem + 67, "\x0A\x00\x00\x01\xFF\x00\x00\x00", 8));
}

TEST_F(LocalPortTest, StoredPoolLargerThanTheEditShowsWhole) {
  setIp(m_cfg.dhcp_opt.DHCP_end_addr, ip("192.168.0.100") + 999);
  EXPECT_EQ(poolSize()->text(), "1000");
  EXPECT_FALSE(m_sheet->setActivePage(kManage));
  expectBoxes({{"The range of IP address in pool:1 ~ 253", "Local Port", plat::Icon::Exclamation}});
}

TEST_F(LocalPortTest, SaveWritesPoolAndAddresses) {
  struct Case {
    bool distribute;
    const char* start;
    const char* pool;
    std::array<uint8_t, 12> dhcp;  // bytes 84..95 expected
  };
  const Case cases[] = {
      {true, "192.168.0.100", "50", {0x01, 0x00, 0xC0, 0xA8, 0x00, 0x64, 0xC0, 0xA8, 0x00, 0x95}},
      {true, "192.168.0.200", "56", {0x01, 0x00, 0xC0, 0xA8, 0x00, 0xC8, 0xC0, 0xA8, 0x00, 0xFF}},
      // Without DHCP both pool addresses keep the record's values.
      {false, "192.168.0.7", "9", {0x00, 0x00, 0xC0, 0xA8, 0x00, 0x64, 0xC0, 0xA8, 0x00, 0x95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    // Earlier cases have saved over these fields, so they are put back before the new sheet reads
    // them.
    setIp(m_cfg.dhcp_opt.DHCP_start_addr, ip("192.168.0.100"));
    setIp(m_cfg.dhcp_opt.DHCP_end_addr, ip("192.168.0.149"));
    const Bytes before = recordBytes();
    typeAddress(address(1006), "192.168.0.254");
    radio(c.distribute ? 1028 : 1009)->click();
    address(1013)->setAddress(ip(c.start));
    poolSize()->setText(c.pool);
    ASSERT_TRUE(m_sheet->save());
    const Bytes after = recordBytes();
    expectOnlyChanged(before, after, {{67, 74}, {84, 93}});
    // Ten bytes are compared: the flag with its low byte first, then start and end with the high
    // byte first. For the first case the end is 100 + 50 - 1 = 149, or 0x95.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 84, after.begin() + 94),
              std::vector<uint8_t>(c.dhcp.begin(), c.dhcp.begin() + 10));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 67, after.begin() + 75),
              (std::vector<uint8_t>{0xC0, 0xA8, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x00}));
    m_sheet.reset();
  }
}

TEST_F(LocalPortTest, NoDeviceInfoLeavesThePageEmpty) {
  // SetUp registers a single device, so row 4 has no entry.
  g_selectedIndex = 4;
  page();
  const Box none{"No Device Info", "Internal Error", plat::Icon::Stop};
  expectBoxes({none, none});  // the Management page's, then this page's
  EXPECT_TRUE(address(1006)->isBlank());
  EXPECT_TRUE(address(1013)->isBlank());
  EXPECT_FALSE(radio(1009)->isChecked() || radio(1028)->isChecked());
}

}  // namespace
}  // namespace vtest
