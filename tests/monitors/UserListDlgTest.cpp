// CUserListDlg without a network: its controls, the first request and its re-sends, "No Users",
// the fill from the browse list (pages handed to the library by hand), Refresh and closing.
#include "monitors/CUserListDlg.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "platform/Dispatcher.h"
#include "tests/monitors/NoNetwork.h"
#include "widgets/Controls.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The request for the first page, addressed to gatewayd's gw1.
const Bytes kFirstRequest{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00,
                          0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00};

// One 90-byte user record (offsets of the record table); ip as the record carries it (first
// octet most significant, little-endian on the wire).
Bytes userRecord(std::uint16_t flags, std::uint32_t ip, std::uint32_t end, const std::string& name,
                 std::int16_t nameLen, std::uint8_t valid, std::uint8_t macLast) {
  Bytes r(90, 0);
  r[0] = flags & 0xFF;
  r[1] = flags >> 8;
  for (int i = 0; i < 4; ++i) r[2 + i] = (ip >> (8 * i)) & 0xFF;
  for (int i = 0; i < 4; ++i) r[6 + i] = (end >> (8 * i)) & 0xFF;
  r[44] = nameLen & 0xFF;
  r[45] = (nameLen >> 8) & 0xFF;
  std::memcpy(r.data() + 46, name.data(), std::min<std::size_t>(name.size(), 16));
  r[63] = valid;
  const std::uint8_t mac[6] = {0x00, 0x16, 0x3e, 0xa0, 0x0b, macLast};
  std::memcpy(r.data() + 84, mac, 6);
  return r;
}

// A user-list reply page: header 0x86, first index, count, records, then the clock if given.
Bytes page(std::uint16_t first, const std::vector<Bytes>& records,
           std::optional<std::uint32_t> clock) {
  Bytes p{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00, 0x00, 0x01, 0x86, 0x00};
  p.push_back(first & 0xFF);
  p.push_back(first >> 8);
  p.push_back(static_cast<std::uint8_t>(records.size()));
  p.push_back(0);
  for (const Bytes& r : records) p.insert(p.end(), r.begin(), r.end());
  if (clock)
    for (int i = 0; i < 4; ++i) p.push_back((*clock >> (8 * i)) & 0xFF);
  return p;
}

void fileReply(CUserListDlg& dlg, const Bytes& datagram) {
  std::int32_t state[CMD_STATE_SLOTS] = {};
  OnAck(0, datagram.data(), static_cast<unsigned>(datagram.size()), &dlg, state);
}

constexpr std::uint32_t kClock = 100000;

std::vector<Bytes> fourUsers() {
  return {userRecord(0x0001, 0xC0A80014u, 0, "printer", 7, 1, 0x01),
          userRecord(0x0008, 0xC0A80015u, kClock - 10, "old-pc", 6, 1, 0x02),
          userRecord(0x0004, 0xC0A80016u, kClock + 3725, "laptop", 6, 1, 0xAB),
          userRecord(0x0004, 0xC0A80017u, kClock + 60, "ignored-name", 17, 0, 0x04)};
}

std::vector<std::string> rowsOf(QTreeWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    auto* it = list->topLevelItem(i);
    out.push_back(
        (it->text(0) + "|" + it->text(1) + "|" + it->text(2) + "|" + it->text(3)).toStdString());
  }
  return out;
}

TEST(CUserListDlg, OpensWithItsControlsAndAsksForTheFirstPage) {
  vtest::NoNetwork net;
  CUserListDlg dlg;
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "USER LIST");
  auto* list = control<QTreeWidget>(&dlg, 1014);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 4);
  const char* headings[4] = {"Host Name", "IP Address", "Node Address", "Remainder Time"};
  const int widths[4] = {70, 90, 120, 90};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), headings[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
  auto* group = qobject_cast<QGroupBox*>(list->parentWidget());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "User List");
  ASSERT_NE(control<QLineEdit>(&dlg, 1123), nullptr);
  EXPECT_TRUE(control<QLineEdit>(&dlg, 1123)->isReadOnly());
  EXPECT_EQ(control<QPushButton>(&dlg, 3)->text(), "Refresh");
  EXPECT_EQ(control<QPushButton>(&dlg, 2)->text(), "Cancel");

  const auto sent = net.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, kFirstRequest);
  EXPECT_EQ(sent[0].addr, 0xFFFFFFFFu);
  EXPECT_EQ(sent[0].portNet, htons(777));
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + 16), kFirstRequest);
  EXPECT_EQ(Glb_RxLen, 16);
  EXPECT_EQ(expectUsrNdx, 0);
  EXPECT_EQ(dlg.retriesLeft(), 3);
  EXPECT_TRUE(plat::timerActive(&dlg, 1129));
}

TEST(CUserListDlg, UnansweredRequestIsSentFourTimesThenNoUsersCloses) {
  vtest::NoNetwork net;
  CUserListDlg dlg;
  QElapsedTimer clock;
  clock.start();
  dlg.show();
  ASSERT_TRUE(vtest::pumpUntil([&] { return !net.ui().boxes().empty(); }));
  const qint64 shownAt = clock.elapsed();
  const auto sent = net.takeSent();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& d : sent) EXPECT_EQ(d.bytes, kFirstRequest);
  EXPECT_GE(shownAt, 700);
  EXPECT_LT(shownAt, 2500);
  const auto boxes = net.ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No Users");
  EXPECT_EQ(boxes[0].caption, "User List");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Information);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 1);
  EXPECT_FALSE(plat::timerActive(&dlg, 1129));
}

TEST(CUserListDlg, FillListsUsersWithLeaseTextsFromTheGatewayClock) {
  vtest::NoNetwork net;
  CUserListDlg dlg;
  dlg.show();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  auto* summary = control<QLineEdit>(&dlg, 1123);

  fileReply(dlg, page(0, fourUsers(), kClock));
  fileReply(dlg, page(4, {}, kClock));  // the end page carries the clock
  dlg.windowProc(WM_DATA_READY, 0, 0);
  EXPECT_EQ(rowsOf(list), (std::vector<std::string>{
                              "printer|192.168.0.20|00-16-3E-A0-0B-01|STATIC          ",
                              "old-pc|192.168.0.21|00-16-3E-A0-0B-02|released        ",
                              "laptop|192.168.0.22|00-16-3E-A0-0B-AB| 1:02:05",
                              "|192.168.0.23|00-16-3E-A0-0B-04|",
                          }));
  EXPECT_EQ(summary->text(), "Total 3 users, 2 active leases, Elapsed 1 day &  3:46:40");

  // Filled again (a late page restarted the paging): the rows are not doubled.
  dlg.windowProc(WM_DATA_READY, 0, 0);
  EXPECT_EQ(list->topLevelItemCount(), 4);
}

TEST(CUserListDlg, WithoutTheEndPageClockTimedLeasesAreUnknown) {
  for (bool shortEndPage : {false, true}) {
    vtest::NoNetwork net;
    CUserListDlg dlg;
    dlg.show();
    fileReply(dlg, page(0, fourUsers(), kClock));
    // Either the paging ran out of retries (Glb_RxBuf holds the next request) or the end page
    // came without the clock bytes.
    if (shortEndPage) fileReply(dlg, page(4, {}, std::nullopt));
    dlg.windowProc(WM_DATA_READY, 0, 0);
    auto* list = control<QTreeWidget>(&dlg, 1014);
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(3), "STATIC          ");
    EXPECT_EQ(list->topLevelItem(2)->text(3), "?");
    EXPECT_EQ(control<QLineEdit>(&dlg, 1123)->text(), "Total 3 users, 1 active leases, Elapsed ?");
  }
}

TEST(CUserListDlg, RefreshEmptiesTheListAndAsksForIndexZeroAgain) {
  vtest::NoNetwork net;
  CUserListDlg dlg;
  dlg.show();
  fileReply(dlg, page(0, fourUsers(), kClock));
  fileReply(dlg, page(4, {}, kClock));
  dlg.windowProc(WM_DATA_READY, 0, 0);
  ASSERT_EQ(usrBrowseList_Count(), 4);
  net.takeSent();

  control<QPushButton>(&dlg, 3)->click();
  EXPECT_EQ(control<QTreeWidget>(&dlg, 1014)->topLevelItemCount(), 0);
  EXPECT_EQ(usrBrowseList_IsEmpty(), 1);
  EXPECT_EQ(expectUsrNdx, 0);
  EXPECT_EQ(dlg.retriesLeft(), 3);
  EXPECT_TRUE(plat::timerActive(&dlg, 1129));
  const auto sent = net.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, kFirstRequest);

  // A fill with nothing filed meanwhile.
  dlg.windowProc(WM_DATA_READY, 0, 0);
  EXPECT_EQ(control<QLineEdit>(&dlg, 1123)->text(), "Total 0 User");
}

TEST(CUserListDlg, SocketErrorOtherTimersAndClosing) {
  vtest::NoNetwork net;
  CUserListDlg dlg;
  dlg.show();
  dlg.windowProc(WM_SETUP_SOCKET, 0, plat::makeSelectParam(plat::FD_READ, 10050));
  auto boxes = net.ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Async Datagram error!");
  EXPECT_EQ(boxes[0].caption, "Socket Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
  EXPECT_TRUE(dlg.isVisible());

  // The tick is delivered here rather than awaited on the event loop: a loaded machine once kept
  // the loop from running within a fixed wait, and with no loop running the paging timer cannot
  // interfere either.
  // A timer that is not the paging timer is stopped at its first tick.
  plat::setTimer(&dlg, 77, 10);
  dlg.windowProc(plat::WM_TIMER, 77, 0);
  EXPECT_FALSE(plat::timerActive(&dlg, 77));
  EXPECT_TRUE(plat::timerActive(&dlg, 1129));

  fileReply(dlg, page(0, fourUsers(), kClock));
  ASSERT_EQ(usrBrowseList_Count(), 4);
  EXPECT_EQ(net.ui().boxes().size(), 1u);
  control<QPushButton>(&dlg, 2)->click();  // Cancel
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_EQ(usrBrowseList_IsEmpty(), 1);
  EXPECT_FALSE(plat::timerActive(&dlg, 1129));
}

}  // namespace
