/*
 * Exercises the filter page, where MAC, IP and port entries share one table of six 10-byte slots
 * and one list. Entries go from the record into list rows, change through Add and Delete, and
 * reach the record again on save, packed from the first slot. Expected rows and bytes are compared
 * exactly, so the tests pin both the wording of the list and the stored layout. Slots left unused
 * after a save keep their old bytes apart from the type.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "pages/CCfgFilter.h"
#include "tests/pages/PagesFixture.h"

using vtest::bytesOf;
using vtest::ip;
using vtest::record;

namespace {

// The six MAC edits have consecutive ids, 1005 to 1010, which typeMac relies on.
constexpr int kMacForward = 1044, kMacFirst = 1005, kMacAdd = 1042;
constexpr int kIpFilter = 1045, kIpForward = 1046, kIpSingle = 1049, kIpRange = 1050,
              kIpFirst = 1047, kIpLast = 1048, kLocal = 1051, kRemote = 1052, kIpAdd = 1053;
constexpr int kPortFilter = 1056, kPortSingle = 1054, kPortRange = 1055, kPortFirst = 1058,
              kPortLast = 1059, kTcp = 1060, kUdp = 1061, kPortAdd = 1062;
constexpr int kList = 1063, kDelete = 1064, kDeleteAll = 1065;

using Harness = vtest::PageHarness<CCfgFilter>;

Configuration sampleRecord() {
  Configuration cfg = vtest::patternedRecord();
  // Byte 0 is the type, with 0 for an unused slot, and byte 1 is 2 for filter or 1 for forward.
  // The table has gaps, leftover bytes behind type 0 and an entry of type 7, so just slots 0 and 2
  // may appear in the list.
  const std::uint8_t table[6][10] = {
      {2, 2, 192, 168, 0, 30, 0, 0, 1, 0},
      {0, 2, 1, 2, 3, 4, 5, 6, 1, 0},
      {1, 1, 0x00, 0x0a, 0xbc, 0x12, 0x34, 0x56, 1, 0},
      {7, 1, 1, 2, 3, 4, 5, 6, 1, 0},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 9, 9},
  };
  std::memcpy(cfg.filter, table, sizeof table);
  return cfg;
}

std::vector<std::string> rows(Harness& h) {
  std::vector<std::string> out;
  auto* list = h.ctl<QListWidget>(kList);
  for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
  return out;
}

void typeMac(Harness& h, std::array<const char*, 6> cells) {
  for (int k = 0; k < 6; ++k) h.setText(kMacFirst + k, cells[static_cast<std::size_t>(k)]);
}

TEST(CCfgFilter, FillsFromTheRecord) {
  Harness h(sampleRecord());
  // Rows loaded from the record read LOCAL IP and FILTER in capitals, while an IP entry added
  // through the controls reads Local IP and Filter. The comparison is exact, so unifying the
  // spelling would break these tests.
  EXPECT_EQ(rows(h), (std::vector<std::string>{"[LOCAL IP]         <FILTER> 192.168.0.30",
                                               "[NIC ADDR]         <FORWARD> 00-0A-BC-12-34-56"}));
  for (int id : {1043, kIpFilter, kPortFilter, kIpSingle, kLocal, kPortSingle, kTcp})
    EXPECT_TRUE(h.ctl<QAbstractButton>(id)->isChecked()) << id;
  // The second address or port belongs to a range, so it stays disabled while Single is chosen.
  EXPECT_FALSE(h.ctl<QWidget>(kIpLast)->isEnabled());
  EXPECT_FALSE(h.ctl<QWidget>(kPortLast)->isEnabled());
  for (int id = 1131; id <= 1135; ++id) {
    EXPECT_EQ(h.ctl<QLabel>(id)->text(), "-");
    EXPECT_TRUE(h.ctl<QLabel>(id)->font().bold());
  }
  for (int id : {kMacAdd, kIpAdd, kPortAdd}) EXPECT_FALSE(h.ctl<QPushButton>(id)->icon().isNull());
  h.click(kIpRange);
  EXPECT_TRUE(h.ctl<QWidget>(kIpLast)->isEnabled());
  h.click(kPortRange);
  EXPECT_TRUE(h.ctl<QWidget>(kPortLast)->isEnabled());
  h.click(kPortSingle);
  EXPECT_FALSE(h.ctl<QWidget>(kPortLast)->isEnabled());
}

TEST(CCfgFilter, MacRefusalSelectsTheField) {
  struct Case {
    std::array<const char*, 6> cells;
    int field;
    const char* selected;
  };
  // The field is the edit that must get the focus. An odd first octet marks a group address and
  // blames the first edit, an all-zero address blames the last, and a single digit blames the edit
  // that holds it.
  const Case cases[] = {
      {{"01", "00", "5E", "00", "00", "01"}, 1005, "01"},
      {{"00", "00", "00", "00", "00", "00"}, 1010, "00"},
      {{"00", "50", "B", "12", "34", "56"}, 1007, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // A new page for each case keeps the expected row count at the two rows of the sample.
    Harness h(sampleRecord());
    typeMac(h, c.cells);
    h.click(kMacAdd);
    EXPECT_EQ(h.lastBox(), "Illegal Mac Address|MAC address|stop");
    EXPECT_TRUE(h.focused(c.field));
    EXPECT_EQ(h.ctl<ui::Edit>(c.field)->selectedText(), c.selected);
    EXPECT_EQ(rows(h).size(), 2u);
    EXPECT_EQ(h.ctl<ui::Edit>(1005)->text(), c.cells[0]);  // input kept
  }
}

TEST(CCfgFilter, AddsThroughTheControlsAndSaves) {
  const Configuration before = sampleRecord();
  Harness h(before, ip(192, 168, 0, 1));

  typeMac(h, {"00", "50", "ba", "01", "02", "03"});  // the edits force upper case
  h.click(kMacForward);
  h.click(kMacAdd);
  EXPECT_EQ(h.boxCount(), 0u);
  for (int k = 0; k < 6; ++k) EXPECT_TRUE(h.ctl<ui::Edit>(kMacFirst + k)->text().isEmpty());

  h.click(kIpRange);
  // The range is entered backwards on purpose: 20 to 10 must be listed and stored as 10 to 20.
  h.setIp(kIpFirst, ip(192, 168, 0, 20));
  h.setIp(kIpLast, ip(192, 168, 0, 10));
  // Forward is refused while the table holds a local IP entry that filters. The refused addresses
  // stay in place, so choosing Filter and pressing Add again is enough.
  h.click(kIpForward);
  h.click(kIpAdd);
  EXPECT_EQ(h.lastBox(), "Only one type can be set|Filter Type Error|stop");
  h.click(kIpFilter);
  h.click(kIpAdd);
  // The count is 0 although a box appeared above, so it covers just the boxes raised since lastBox
  // read that one.
  EXPECT_EQ(h.boxCount(), 0u);
  EXPECT_TRUE(h.ctl<ui::IpAddressCtrl>(kIpFirst)->isBlank());
  EXPECT_TRUE(h.ctl<ui::IpAddressCtrl>(kIpLast)->isBlank());

  h.click(kIpSingle);
  h.click(kRemote);
  h.setIp(kIpFirst, ip(192, 168, 0, 7));
  h.click(kIpAdd);
  EXPECT_EQ(h.lastBox(), "IP address is NOT a WAN IP|Network Problem|stop");
  EXPECT_TRUE(h.focused(kIpFirst));
  EXPECT_EQ(h.ctl<ui::IpAddressCtrl>(kIpFirst)->address(), ip(192, 168, 0, 7));

  h.click(kPortRange);
  h.click(kUdp);
  h.setText(kPortFirst, "90");
  h.setText(kPortLast, "70");
  h.click(kPortAdd);
  EXPECT_TRUE(h.ctl<ui::Edit>(kPortFirst)->text().isEmpty());
  EXPECT_TRUE(h.ctl<ui::Edit>(kPortLast)->text().isEmpty());
  h.click(kPortSingle);
  h.click(kTcp);
  h.setText(kPortFirst, "80");
  h.click(kPortAdd);
  EXPECT_EQ(h.boxCount(), 0u);
  EXPECT_EQ(rows(h), (std::vector<std::string>{
                         "[LOCAL IP]         <FILTER> 192.168.0.30",
                         "[NIC ADDR]         <FORWARD> 00-0A-BC-12-34-56",
                         "[NIC ADDR]         <FORWARD> 00-50-BA-01-02-03",
                         "[Local IP]         <Filter> 192.168.0.10  -  192.168.0.20",
                         "[Remote UDP PortT] <Filter> 70  -  90",
                         "[Remote TCP Port]  <Filter> 80",
                     }));
  // Two loaded entries, one MAC, one IP range and two port entries make six, so the table is full
  // and a seventh is refused.
  h.setText(kPortFirst, "81");
  h.click(kPortAdd);
  EXPECT_EQ(h.lastBox(), "Table Full|Filter Overflow|stop");

  auto* list = h.ctl<QListWidget>(kList);
  // Row 1 is the MAC entry that came from the record. Once it is gone, the added MAC entry moves
  // up into its place.
  list->setCurrentRow(1);
  h.click(kDelete);
  EXPECT_EQ(rows(h).size(), 5u);
  EXPECT_EQ(rows(h)[1], "[NIC ADDR]         <FORWARD> 00-50-BA-01-02-03");
  ASSERT_TRUE(h.sheet().save());

  const auto* b = reinterpret_cast<const std::uint8_t*>(&record());
  const auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // Six slots of 10 bytes start at offset 144. The last two bytes of an entry hold a count, low
  // byte first: addresses 10 to 20 give 11 (0x0B) and ports 70 to 90 give 21 (0x15). Ports are
  // also stored low byte first. Five entries remain, so the sixth slot keeps its old bytes.
  EXPECT_EQ(
      bytesOf(b + 144, 60),
      (std::vector<std::uint8_t>{0x02, 0x02, 0xC0, 0xA8, 0x00, 0x1E, 0,    0,    0x01, 0x00,  //
                                 0x01, 0x01, 0x00, 0x50, 0xBA, 0x01, 0x02, 0x03, 0x01, 0x00,
                                 0x02, 0x02, 0xC0, 0xA8, 0x00, 0x0A, 0,    0,    0x0B, 0x00,  //
                                 0x05, 0x02, 0x46, 0x00, 0,    0,    0,    0,    0x15, 0x00,  //
                                 0x04, 0x02, 0x50, 0x00, 0,    0,    0,    0,    0x01, 0x00,  //
                                 0x00, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 9,    9}));
  // The table ends at 204, so these two checks cover the remaining bytes of the 508.
  EXPECT_EQ(bytesOf(b, 144), bytesOf(o, 144));
  EXPECT_EQ(bytesOf(b + 204, 304), bytesOf(o + 204, 304));
}

TEST(CCfgFilter, DeleteAllEmptiesTheTable) {
  Harness h(sampleRecord());
  auto* list = h.ctl<QListWidget>(kList);
  // Delete must go by the selection, so it is cleared explicitly before the click.
  list->clearSelection();
  h.click(kDelete);  // nothing selected
  EXPECT_EQ(rows(h).size(), 2u);
  h.click(kDeleteAll);
  EXPECT_TRUE(rows(h).empty());
  ASSERT_TRUE(h.sheet().save());
  // Clearing the type is enough to free a slot.
  for (const auto& f : record().filter) EXPECT_EQ(f.filtertype, 0);
  EXPECT_EQ(record().filter[0].fwdOrflt, 2);  // other bytes kept
}

// A second click (or a double click) on Delete must not remove the next entry too.
TEST(CCfgFilter, AfterDeleteNoRowIsSelectedAndDeleteAgainRemovesNothing) {
  Harness h(sampleRecord());
  auto* list = h.ctl<QListWidget>(kList);
  // The NIC row moves up to row 0 after the first Delete, so a selection left on that row would
  // let the second click remove it.
  list->setCurrentRow(0);
  h.click(kDelete);
  EXPECT_TRUE(list->selectedItems().isEmpty());
  h.click(kDelete);
  EXPECT_EQ(rows(h), (std::vector<std::string>{"[NIC ADDR]         <FORWARD> 00-0A-BC-12-34-56"}));
}

}  // namespace
