/*
 * Checks the page that edits port forwards and the DMZ host. Forwards come from twelve 12-byte
 * slots in the record, appear as tree rows, and are written back packed from the first slot when
 * the sheet is saved. The tests work through the page's own controls and then compare record
 * bytes, including those that must survive untouched. Refusals are checked by message, focus and
 * an unchanged row count.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>

#include "pages/CCfgVirtualSrv.h"
#include "tests/pages/PagesFixture.h"

using vtest::bytesOf;
using vtest::ip;
using vtest::record;

namespace {

// Ids are local to a page: 1052 is the DMZ box here but a radio button on the filter page.
constexpr int kDmz = 1052, kDmzIp = 1035, kByName = 1048, kApp = 1042, kByPort = 1049,
              kSingle = 1040, kRange = 1041, kFirstPort = 1029, kLastPort = 1005, kTcp = 1038,
              kUdp = 1039, kLocalServer = 1030, kAdd = 1031, kList = 1032, kDelete = 1033,
              kDeleteAll = 1034;

using Harness = vtest::PageHarness<CCfgVirtualSrv>;

// A record with forwards in slots 1 and 4 (other slots unused) and the DMZ host on.
Configuration sampleRecord() {
  Configuration cfg = vtest::patternedRecord();
  // A zero port_virtual marks a slot as unused. The other bytes keep their pattern, so a later
  // test can tell whether a save disturbs them.
  for (auto& s : cfg.VirtualServers) setU16(s.port_virtual, 0);
  // The arguments are first port, number of ports, type and server address. 2300 with a count of
  // 101 ends at 2300 + 101 - 1 = 2400. Type 1 is UDP and 0 is TCP.
  cfg.VirtualServers[1] = rules::VirtualServerList::makeEntry(2300, 101, 1, ip(192, 168, 0, 9));
  cfg.VirtualServers[4] = rules::VirtualServerList::makeEntry(21, 1, 0, ip(192, 168, 0, 7));
  // Bit 0x2000 switches the DMZ host on. The low bit is there to show that toggling the DMZ leaves
  // other flags alone.
  setU16(cfg.mgmt_flag, 0x2001);
  setIp(cfg.dmzHost.HostIP, ip(192, 168, 0, 50));
  setIp(cfg.lan_port.ip_addr, ip(192, 168, 0, 1));
  return cfg;
}

std::vector<std::string> rows(Harness& h) {
  std::vector<std::string> out;
  auto* list = h.ctl<QTreeWidget>(kList);
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    auto* it = list->topLevelItem(i);
    out.push_back((it->text(0) + "|" + it->text(1) + "|" + it->text(2)).toStdString());
  }
  return out;
}

TEST(CCfgVirtualSrv, FillsFromTheRecord) {
  Harness h(sampleRecord());
  // Slots 1 and 4 become rows 0 and 1, so a row number is not a slot number. A single port is
  // padded with spaces to eight characters, and the padding is part of the comparison.
  EXPECT_EQ(rows(h),
            (std::vector<std::string>{"2300  - 2400|192.168.0.9|UDP", "21      |192.168.0.7|TCP"}));
  auto* list = h.ctl<QTreeWidget>(kList);
  EXPECT_EQ(list->headerItem()->text(0), "Port#");
  EXPECT_EQ(list->headerItem()->text(1), "Local Server");
  EXPECT_EQ(list->headerItem()->text(2), "Type");

  auto* app = h.ctl<QComboBox>(kApp);
  const char* names[] = {"AOE (DirectX6.0)",
                         "Cu-SeeMe",
                         "DNS",
                         "FTP",
                         "GOPHER",
                         "HTTP",
                         "HTTP8080",
                         "HTTPS",
                         "IPhone 5.0",
                         "NEWS",
                         "NetMeeting",
                         "PCAnyWhere",
                         "POP3",
                         "SMTP",
                         "TELNET"};
  // The order matters as well as the names: another test picks HTTP by its index, 5.
  ASSERT_EQ(app->count(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(app->itemText(i).toStdString(), names[i]);
  EXPECT_EQ(app->currentIndex(), 0);

  // By Name with its port controls disabled; Single and TCP chosen.
  EXPECT_TRUE(h.ctl<QAbstractButton>(kByName)->isChecked());
  EXPECT_TRUE(app->isEnabled());
  // Single and TCP are already chosen while disabled, so switching to By Port starts from a
  // complete choice.
  for (int id : {kSingle, kRange, kFirstPort, kLastPort, kTcp, kUdp})
    EXPECT_FALSE(h.ctl<QWidget>(id)->isEnabled()) << id;
  EXPECT_TRUE(h.ctl<QAbstractButton>(kSingle)->isChecked());
  EXPECT_TRUE(h.ctl<QAbstractButton>(kTcp)->isChecked());

  EXPECT_TRUE(h.ctl<QCheckBox>(kDmz)->isChecked());
  EXPECT_TRUE(h.ctl<QWidget>(kDmzIp)->isEnabled());
  EXPECT_EQ(h.ctl<ui::IpAddressCtrl>(kDmzIp)->address(), ip(192, 168, 0, 50));
  EXPECT_TRUE(h.ctl<QPushButton>(kAdd)->text().isEmpty());
  EXPECT_FALSE(h.ctl<QPushButton>(kAdd)->icon().isNull());
}

TEST(CCfgVirtualSrv, RadioClicksEnableTheirControls) {
  Harness h(sampleRecord());
  h.click(kByPort);
  EXPECT_FALSE(h.ctl<QWidget>(kApp)->isEnabled());
  for (int id : {kSingle, kRange, kFirstPort, kTcp, kUdp})
    EXPECT_TRUE(h.ctl<QWidget>(id)->isEnabled()) << id;
  // By Port alone doesn't open the last port; Range must be chosen too.
  EXPECT_FALSE(h.ctl<QWidget>(kLastPort)->isEnabled());
  h.click(kRange);
  EXPECT_TRUE(h.ctl<QWidget>(kLastPort)->isEnabled());
  h.click(kSingle);
  EXPECT_FALSE(h.ctl<QWidget>(kLastPort)->isEnabled());
  h.click(kDmz);
  EXPECT_FALSE(h.ctl<QWidget>(kDmzIp)->isEnabled());
}

TEST(CCfgVirtualSrv, AddThroughTheControlsAndSave) {
  Configuration cfg = sampleRecord();
  // Both sample forwards are removed before the copy is taken, so the copy matches what the page
  // loads.
  for (auto& s : cfg.VirtualServers) setU16(s.port_virtual, 0);
  const Configuration before = cfg;
  Harness h(cfg);
  EXPECT_TRUE(rows(h).empty());

  h.setIp(kLocalServer, ip(192, 168, 0, 10));
  h.ctl<QComboBox>(kApp)->setCurrentIndex(5);  // HTTP
  h.click(kAdd);
  h.click(kByPort);
  h.click(kRange);
  h.click(kUdp);
  // The ports are typed in reverse and must come out as 2300 to 2400.
  h.setText(kFirstPort, "2400");
  h.setText(kLastPort, "2300");
  h.click(kAdd);
  EXPECT_EQ(h.boxCount(), 0u);
  EXPECT_TRUE(h.ctl<ui::Edit>(kFirstPort)->text().isEmpty());
  EXPECT_TRUE(h.ctl<ui::Edit>(kLastPort)->text().isEmpty());
  h.click(kSingle);
  h.click(kTcp);
  // Port 80 is already taken by the HTTP entry added by name, so both ways of adding share one
  // check for occupied ports.
  h.setText(kFirstPort, "80");
  h.click(kAdd);
  EXPECT_EQ(h.lastBox(), "Port is occupied.|Virtual server|exclamation");
  EXPECT_EQ(h.ctl<ui::Edit>(kFirstPort)->text(), "80");  // kept after a refusal
  // Just the port is typed again. The server address survives both successful and refused adds,
  // which is why the three rows share 192.168.0.10.
  h.setText(kFirstPort, "53");
  h.click(kAdd);
  EXPECT_EQ(rows(h),
            (std::vector<std::string>{"80      |192.168.0.10|TCP", "2300  - 2400|192.168.0.10|UDP",
                                      "53      |192.168.0.10|TCP"}));
  h.click(kDmz);  // DMZ off
  ASSERT_TRUE(h.sheet().save());

  const auto* b = reinterpret_cast<const std::uint8_t*>(&record());
  const auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // Each slot holds the port, the count, the port again, the address and the type. The numbers are
  // stored low byte first: 0xFC 0x08 is 0x08FC, or 2300, and 0x65 is 101.
  EXPECT_EQ(bytesOf(b + 296, 36),
            (std::vector<std::uint8_t>{
                0x50, 0x00, 0x01, 0x00, 0x50, 0x00, 0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00,  //
                0xFC, 0x08, 0x65, 0x00, 0xFC, 0x08, 0xC0, 0xA8, 0x00, 0x0A, 0x01, 0x00,  //
                0x35, 0x00, 0x01, 0x00, 0x35, 0x00, 0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00}));
  // The nine unused slots get a zero port, and their other ten bytes must stay as they were.
  for (std::size_t slot = 3; slot < 12; ++slot) {
    const std::size_t at = 296 + 12 * slot;
    EXPECT_EQ(bytesOf(b + at, 12)[0] | bytesOf(b + at, 12)[1], 0) << slot;
    EXPECT_EQ(bytesOf(b + at + 2, 10), bytesOf(o + at + 2, 10)) << slot;
  }
  // 0x2001 without the DMZ bit 0x2000 leaves 0x0001.
  EXPECT_EQ(getU16(record().mgmt_flag), 0x0001);
  EXPECT_EQ(bytesOf(b + 498, 4), bytesOf(o + 498, 4));  // DMZ address kept
  // The checks skip bytes 294 and 295, which hold the flags just tested. The slots run from 296 to
  // 439, so the next comparison starts at 440.
  EXPECT_EQ(bytesOf(b, 294), bytesOf(o, 294));
  EXPECT_EQ(bytesOf(b + 440, 58), bytesOf(o + 440, 58));
  EXPECT_EQ(bytesOf(b + 502, 6), bytesOf(o + 502, 6));
}

TEST(CCfgVirtualSrv, RefusalsShowTheirBoxAndFocus) {
  Harness h(sampleRecord(), ip(192, 168, 0, 1));
  h.click(kByPort);
  h.setText(kFirstPort, "8080");
  h.setIp(kLocalServer, ip(192, 168, 1, 5));
  h.click(kAdd);
  EXPECT_EQ(h.lastBox(),
            "The IP address you set is NOT belonged to the same network as your computer is "
            "using|Network Problem|stop");
  EXPECT_TRUE(h.focused(kLocalServer));
  // Focus is moved away first; otherwise it would still be on the address from the previous
  // refusal and the next focus check would prove nothing.
  h.ctl<QWidget>(kFirstPort)->setFocus();
  // This address is in the right network, but its host part is zero, so a different check refuses
  // it.
  h.setIp(kLocalServer, ip(192, 168, 0, 0));
  h.click(kAdd);
  EXPECT_EQ(h.lastBox(), "Bad IP address of local server|Virtual server|exclamation");
  EXPECT_TRUE(h.focused(kLocalServer));
  h.setIp(kLocalServer, ip(192, 168, 0, 5));
  // 65536 is one more than a 16-bit port can hold.
  h.setText(kFirstPort, "65536");
  h.click(kAdd);
  EXPECT_EQ(h.lastBox(), "Invalid port number|Virtual server|exclamation");
  EXPECT_EQ(rows(h).size(), 2u);
}

TEST(CCfgVirtualSrv, TableFullBeforeTheAddressCheck) {
  Configuration cfg = sampleRecord();
  // Ports 100 to 111 fill the twelve slots without overlapping.
  for (int i = 0; i < 12; ++i)
    cfg.VirtualServers[i] = rules::VirtualServerList::makeEntry(static_cast<std::uint16_t>(100 + i),
                                                                1, 0, ip(192, 168, 0, 9));
  Harness h(cfg);
  ASSERT_EQ(rows(h).size(), 12u);
  // The zero address is a second reason to refuse, so the Table Full box shows that capacity is
  // tested first.
  h.setIp(kLocalServer, 0);
  h.click(kAdd);
  EXPECT_EQ(h.lastBox(), "Table Full|Overflow|stop");
  EXPECT_EQ(rows(h).size(), 12u);
}

TEST(CCfgVirtualSrv, DeleteAndDeleteAll) {
  Harness h(sampleRecord());
  auto* list = h.ctl<QTreeWidget>(kList);
  list->clearSelection();
  // A tree keeps its current item apart from its selection, so both are cleared.
  list->setCurrentItem(nullptr);
  h.click(kDelete);  // nothing selected: nothing removed
  EXPECT_EQ(rows(h).size(), 2u);
  list->setCurrentItem(list->topLevelItem(0));
  h.click(kDelete);
  EXPECT_EQ(rows(h), (std::vector<std::string>{"21      |192.168.0.7|TCP"}));
  // The page keeps its own list beside the tree, and a delete must shorten both.
  EXPECT_EQ(h.page().vsList().size(), 1u);
  h.click(kDeleteAll);
  EXPECT_TRUE(rows(h).empty());
  ASSERT_TRUE(h.sheet().save());
  for (const auto& s : record().VirtualServers) EXPECT_EQ(getU16(s.port_virtual), 0);
  EXPECT_EQ(getU16(record().mgmt_flag), 0x2001);  // DMZ still on
}

// A second click (or a double click) on Delete must not remove the next entry too.
TEST(CCfgVirtualSrv, AfterDeleteNoRowIsSelectedAndDeleteAgainRemovesNothing) {
  Harness h(sampleRecord());
  auto* list = h.ctl<QTreeWidget>(kList);
  // Deleting row 0 moves the other forward up into its place, where a leftover selection would
  // expose it to the second click.
  list->setCurrentItem(list->topLevelItem(0));
  h.click(kDelete);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  h.click(kDelete);
  EXPECT_EQ(rows(h), (std::vector<std::string>{"21      |192.168.0.7|TCP"}));
  EXPECT_EQ(h.page().vsList().size(), 1u);
}

}  // namespace
