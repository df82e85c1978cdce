// CSessionListDlg without a network: its controls, the two table requests, tables delivered as
// WM_SESSION_TABLE with the table in Glb_RxBuf, and Refresh.
#include "monitors/CSessionListDlg.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/Dispatcher.h"
#include "tests/monitors/NoNetwork.h"
#include "widgets/Controls.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts a table in Glb_RxBuf as the library leaves it (u16 first count, u16 n, entries) and
// delivers the notification through the dispatcher.
void deliverTable(CSessionListDlg& dlg, int kind, int l, int first, int n,
                  const std::vector<Bytes>& entries = {}) {
  // Clears what an earlier table left, so a table announced without entries is followed by zeros
  // and not by old rows.
  std::memset(Glb_RxBuf, 0, sizeof Glb_RxBuf);
  // Both counts go in low byte first, so 129 is 81 00. n is not tied to entries.size(), which lets
  // a test announce a table it does not supply.
  Glb_RxBuf[0] = first & 0xFF;
  Glb_RxBuf[1] = first >> 8;
  Glb_RxBuf[2] = n & 0xFF;
  Glb_RxBuf[3] = n >> 8;
  for (std::size_t k = 0; k < entries.size(); ++k)
    std::memcpy(Glb_RxBuf + 4 + 17 * k, entries[k].data(), 17);
  Glb_RxLen = static_cast<std::int32_t>(4 + 17 * entries.size());
  // The message is posted, not sent: the dialog reads Glb_RxBuf when the loop below runs, so the
  // buffer must stay as it is until then.
  plat::postMessage(&dlg, WM_SESSION_TABLE, static_cast<plat::WPARAM>(kind), l);
  vtest::pumpFor(30);
}

// 192.168.0.10:80 via 30001 to 203.0.113.5:443, idle 17.
const Bytes kWebEntry{0xC0, 0xA8, 0x00, 0x0A, 0x50, 0x00, 0x31, 0x75, 0xCB,
                      0x00, 0x71, 0x05, 0xBB, 0x01, 0x00, 0x11, 0x00};

std::vector<Bytes> dnsEntries(int n) {
  std::vector<Bytes> out;
  for (int i = 0; i < n; ++i)
    out.push_back({192, 168, 0, static_cast<std::uint8_t>(100 + i), 0x00, 0x04, 0x40, 0x9C, 8, 8, 8,
                   8, 0x35, 0x00, 0x00, static_cast<std::uint8_t>(i), 0x00});
  return out;
}

std::string rowText(QTreeWidget* list, int i) {
  QStringList parts;
  for (int c = 0; c < 7; ++c) parts << list->topLevelItem(i)->text(c);
  return parts.join("|").toStdString();
}

// The byte after the command word picks the table, 1 for TCP and 0 for UDP. The address is the
// gateway MAC that NoNetwork stores in ThisDevice_mem.
Bytes sessionRequest(std::uint8_t kind) {
  return {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00, 0x00, 0x01, 0x0C, 0x00, kind, 0, 0, 0};
}

TEST(CSessionListDlg, OpensWithItsColumnsAndAsksForBothTables) {
  // Declared before the dialog, so sockets are already refused and sends recorded when it opens,
  // and the capture outlives it.
  vtest::NoNetwork net;
  // Filled with a non-zero pattern so that the later comparison proves that opening the dialog
  // clears the whole buffer.
  std::memset(Glb_RxBuf, 0xAA, sizeof Glb_RxBuf);
  CSessionListDlg dlg;
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Sessions List");
  auto* list = control<QTreeWidget>(&dlg, 1014);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 7);
  const char* headings[7] = {"T/U",       "IP Client",   "Port Client", "Port Fake",
                             "IP Remote", "Port Remote", "Idle"};
  const int widths[7] = {30, 90, 65, 60, 90, 65, 60};
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(list->headerItem()->text(c), headings[c]);
    EXPECT_EQ(list->columnWidth(c), widths[c]);
  }
  EXPECT_TRUE(control<QLineEdit>(&dlg, 1123)->isReadOnly());
  EXPECT_EQ(control<QPushButton>(&dlg, 3)->text(), "Refresh");
  EXPECT_EQ(control<QPushButton>(&dlg, 2)->text(), "Cancel");
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + sizeof Glb_RxBuf), Bytes(sizeof Glb_RxBuf, 0));

  const auto sent = net.takeSent();
  ASSERT_EQ(sent.size(), 2u);
  // The order matters to this check: the TCP table is requested before the UDP one.
  EXPECT_EQ(sent[0].bytes, sessionRequest(1));
  EXPECT_EQ(sent[1].bytes, sessionRequest(0));
  for (const auto& d : sent) {
    EXPECT_EQ(d.addr, 0xFFFFFFFFu);
    EXPECT_EQ(d.portNet, htons(777));
  }
}

TEST(CSessionListDlg, TablesAreAppendedCheckedAndCounted) {
  vtest::NoNetwork net;
  CSessionListDlg dlg;
  dlg.show();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  auto* summary = control<QLineEdit>(&dlg, 1123);

  deliverTable(dlg, 1, 0, 1, 1, {kWebEntry});
  ASSERT_EQ(list->topLevelItemCount(), 1);
  EXPECT_EQ(rowText(list, 0), "TCP|192.168.0.10|80|30001|203.0.113.5|443|17");
  EXPECT_EQ(summary->text(), "Active >> TCP:1 UDP:0  (Maximum >> TCP:128 UDP:64)");

  deliverTable(dlg, 0, 0, 3, 3, dnsEntries(3));
  ASSERT_EQ(list->topLevelItemCount(), 4);
  // Row 3 is the third UDP entry, i = 2, because the TCP row stays in front and new rows are added
  // at the end.
  EXPECT_EQ(rowText(list, 3), "UDP|192.168.0.102|1024|40000|8.8.8.8|53|2");
  EXPECT_EQ(summary->text(), "Active >> TCP:1 UDP:3  (Maximum >> TCP:128 UDP:64)");

  // A TCP table of 129 entries: nothing is added.
  deliverTable(dlg, 1, 0, 129, 129);
  EXPECT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(summary->text(), "Receive Wrong package");
  // 129 is one above the TCP maximum of 128. The refused table changes the summary text but
  // neither the rows nor the counter.
  EXPECT_EQ(dlg.counters().tcp, 1);

  // An empty TCP table resets the TCP count; the rows stay.
  deliverTable(dlg, 1, 0, 0, 0);
  // From here on rows and counters differ: the TCP row is still listed although its count is 0.
  EXPECT_EQ(list->topLevelItemCount(), 4);
  EXPECT_EQ(summary->text(), "Active >> TCP:0 UDP:3  (Maximum >> TCP:128 UDP:64)");

  // L set: a summary, no rows.
  deliverTable(dlg, 0, 1, 2, 2, dnsEntries(2));
  EXPECT_EQ(list->topLevelItemCount(), 4);
  // The two entries sent with L set are not counted either, so UDP stays at 3.
  EXPECT_EQ(summary->text(), "Active >> TCP:0 UDP:3  (Maximum >> TCP:128 UDP:64)");
}

TEST(CSessionListDlg, RefreshEmptiesTheListAndCountsFromZero) {
  vtest::NoNetwork net;
  CSessionListDlg dlg;
  dlg.show();
  deliverTable(dlg, 1, 0, 1, 1, {kWebEntry});
  deliverTable(dlg, 0, 0, 3, 3, dnsEntries(3));
  // Discards the two requests made on opening, so the next takeSent holds just those of Refresh.
  net.takeSent();

  control<QPushButton>(&dlg, 3)->click();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  EXPECT_EQ(list->topLevelItemCount(), 0);
  EXPECT_EQ(dlg.counters().tcp, 0);
  EXPECT_EQ(dlg.counters().udp, 0);
  const auto sent = net.takeSent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, sessionRequest(1));
  EXPECT_EQ(sent[1].bytes, sessionRequest(0));

  deliverTable(dlg, 0, 0, 2, 2, dnsEntries(2));
  EXPECT_EQ(list->topLevelItemCount(), 2);
  // 2 and not 5: the three UDP sessions from before Refresh are no longer counted.
  EXPECT_EQ(control<QLineEdit>(&dlg, 1123)->text(),
            "Active >> TCP:0 UDP:2  (Maximum >> TCP:128 UDP:64)");
}

TEST(CSessionListDlg, SocketErrorIsReported) {
  vtest::NoNetwork net;
  CSessionListDlg dlg;
  dlg.show();
  // Calls the handler directly, with the error in the high word of the parameter and the event in
  // the low word, so no socket is needed. 10054 is the Winsock code for a connection reset.
  dlg.windowProc(WM_SETUP_SOCKET, 0, plat::makeSelectParam(plat::FD_READ, 10054));
  const auto boxes = net.ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Async Datagram error!");
  EXPECT_EQ(boxes[0].caption, "Socket Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
  EXPECT_TRUE(dlg.isVisible());
}

// A peer that keeps sending tables cannot grow the list past the gateway's maxima of both
// kinds (192 rows) until Refresh.
TEST(CSessionListDlg, TablesThatWouldPassBothMaximaAreRefused) {
  vtest::NoNetwork net;
  CSessionListDlg dlg;
  dlg.show();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  auto* summary = control<QLineEdit>(&dlg, 1123);
  // Three rounds give 180 rows. The empty table after each sixty sets the UDP counter to 0, so the
  // next table cannot fail on the UDP maximum of 64.
  for (int round = 0; round < 3; ++round) {
    deliverTable(dlg, 0, 0, 60, 60, dnsEntries(60));
    deliverTable(dlg, 0, 0, 0, 0);  // n = 0 resets the counter, the rows stay
  }
  ASSERT_EQ(list->topLevelItemCount(), 180);
  // 60 is within the UDP maximum, but 180 + 60 = 240 passes 128 + 64 = 192, so the whole table is
  // refused and not filled up to the limit.
  deliverTable(dlg, 0, 0, 60, 60, dnsEntries(60));
  EXPECT_EQ(list->topLevelItemCount(), 180);
  EXPECT_EQ(summary->text(), "Receive Wrong package");
  deliverTable(dlg, 0, 0, 12, 12, dnsEntries(12));  // up to 192 still fits
  EXPECT_EQ(list->topLevelItemCount(), 192);
  // 12 shows that the refused table added nothing to the counter.
  EXPECT_EQ(summary->text(), "Active >> TCP:0 UDP:12  (Maximum >> TCP:128 UDP:64)");
  // Refresh removes the 192 rows, so a table of sixty fits again.
  control<QPushButton>(&dlg, 3)->click();
  deliverTable(dlg, 0, 0, 60, 60, dnsEntries(60));
  EXPECT_EQ(list->topLevelItemCount(), 60);
}

}  // namespace
