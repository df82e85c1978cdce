// CUserListDlg and CSessionListDlg against gatewayd on the virtual LAN. The test's main thread
// enters the PC namespace before a dialog opens its setup socket, so the socket lives there.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/Vornet_lib.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/QtEnvironment.h"
#include "widgets/Controls.h"

using namespace std::chrono_literals;

namespace {

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the environment; the variable exists only to give the call somewhere to run.
[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_e2e_monitors"));

constexpr std::uint8_t kGatewayMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};  // gatewayd gw1

// Runs Qt's event loop while it waits, which the dialogs need to receive answers. With a predicate
// that stays false it is a plain wait of limitMs with events still handled.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
  return vtest::pumpQtUntil(done, limitMs);
}

// Counts the setup datagrams the PC sends (they still go out).
class SendLog {
 public:
  SendLog() {
    plat::net::FaultHooks h;
    // Returning nullopt lets the real send go ahead. The hook holds `this`, so it must be removed
    // before the log is destroyed.
    h.send = [this](plat::SOCKET, const void* data, int len, std::uint32_t,
                    std::uint16_t) -> std::optional<int> {
      std::lock_guard lock(m_mutex);
      const auto* p = static_cast<const std::uint8_t*>(data);
      m_sent.emplace_back(p, p + len);
      return std::nullopt;
    };
    // The hooks are process-wide and the destructor clears them instead of restoring earlier ones,
    // so two SendLogs must not overlap.
    plat::net::setFaultHooks(h);
  }
  ~SendLog() { plat::net::clearFaultHooks(); }
  // Returns a copy made under the lock, so the caller can read it while further sends are being
  // recorded.
  std::vector<std::vector<std::uint8_t>> sent() {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::vector<std::uint8_t>> m_sent;
};

// A virtual LAN with gw1 running gatewayd with `args`, and the calling thread in the PC
// namespace until the end of the test.
class MonitorLan {
 public:
  // After a LAN failure nothing is started or entered, and m_entered stays false so the destructor
  // does not leave a namespace it never joined. A gateway that fails to start is only noted here;
  // ok() reports it.
  explicit MonitorLan(std::vector<std::string> args) : m_lan(1) {
    if (!m_lan.ok()) return;
    m_spawnFailed = m_lan.startGateway(1, args) <= 0;
    m_lan.enter("pc");
    m_entered = true;
    // The dialogs take the gateway to address from this library global, so it has to be set before
    // one is shown.
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGatewayMac, 6);
  }
  // Leaves the namespace in the destructor's body, while m_lan still exists; members are destroyed
  // only afterwards.
  ~MonitorLan() {
    if (m_entered) m_lan.leave();
  }
  bool ok() const { return m_lan.ok() && !m_spawnFailed; }
  std::string error() const { return m_lan.ok() ? "gatewayd did not start" : m_lan.error(); }

 private:
  VirtualLan m_lan;
  bool m_spawnFailed = false;
  bool m_entered = false;
};

// A macro because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, which has to
// be the test itself. It is variadic since the commas inside a braced argument list would
// otherwise split it into several macro arguments.
#define MONITOR_LAN_OR_SKIP(var, ...)                      \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  MonitorLan var(__VA_ARGS__);                             \
  ASSERT_TRUE(var.ok()) << var.error()

// One string per top-level row, its cells joined by "|", so a whole list compares in one EXPECT_EQ
// and a mismatch prints readable rows.
std::vector<std::string> rowsOf(QTreeWidget* list, int columns) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QStringList parts;
    for (int c = 0; c < columns; ++c) parts << list->topLevelItem(i)->text(c);
    out.push_back(parts.join("|").toStdString());
  }
  return out;
}

// ---- USER LIST ----------------------------------------------------------------------------

// How long after the request "No Users" is shown, and how many requests went out.
struct NoUsersRun {
  qint64 shownAtMs = -1;
  std::size_t requests = 0;
};

NoUsersRun expectNoUsers(vtest::ScopedUi& ui) {
  NoUsersRun run;
  // Installed before the dialog exists, so its very first request is counted too.
  SendLog log;
  const int starts = plat::net::startupCount();
  CUserListDlg dlg;
  // Timed on the virtual clock, so a loaded machine cannot stretch the ticks; the gateway's
  // answer still has 300 ms of real time to arrive before the clock moves on.
  plat::useVirtualClock(true, 300);
  // Read after the switch to the virtual clock, and compared before the switch back, so both ends
  // of the interval come from the same clock.
  const plat::Millis start = plat::nowMs();
  dlg.show();
  EXPECT_NE(dlg.socket(), 0u);
  EXPECT_TRUE(pumpUntil([&] { return !ui->boxes().empty(); }));
  run.shownAtMs = plat::nowMs() - start;
  plat::useVirtualClock(false);
  run.requests = log.sent().size();
  const auto boxes = ui->boxes();
  EXPECT_EQ(boxes.size(), 1u);
  // ASSERT macros cannot be used in a function that returns a value, so this guard keeps boxes[0]
  // from being read when no box was shown.
  if (!boxes.empty()) {
    EXPECT_EQ(boxes[0].text, "No Users");
    EXPECT_EQ(boxes[0].caption, "User List");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Information);
  }
  EXPECT_FALSE(dlg.isVisible());
  // 1 is QDialog::Accepted: the dialog has closed itself, with no click from the test.
  EXPECT_EQ(dlg.result(), 1);
  EXPECT_EQ(dlg.socket(), 0u);
  EXPECT_EQ(plat::net::startupCount(), starts);  // closed with the dialog, before it is deleted
  return run;
}

TEST(UserListOnLan, GatewayWithoutUsersShowsNoUsersAfterOneTick) {
  MONITOR_LAN_OR_SKIP(net, {"--users", "0"});
  vtest::ScopedUi ui;
  const NoUsersRun run = expectNoUsers(ui);
  EXPECT_EQ(run.requests, 1u);  // the end page came at once: no re-send
  EXPECT_GE(run.shownAtMs, 150);
  EXPECT_LT(run.shownAtMs, 700);
}

TEST(UserListOnLan, SilentGatewayShowsNoUsersAfterThreeResends) {
  // The gateway does have five users here, so "No Users" must come from the missing answers and
  // not from an empty table.
  MONITOR_LAN_OR_SKIP(net, {"--users", "5", "--fault", "silent"});
  vtest::ScopedUi ui;
  const NoUsersRun run = expectNoUsers(ui);
  // The first request and three re-sends.
  EXPECT_EQ(run.requests, 4u);
  EXPECT_GE(run.shownAtMs, 750);
  EXPECT_LT(run.shownAtMs, 2500);
}

TEST(UserListOnLan, FortyUsersArePagedAndListedWithTheGatewaysClock) {
  // The frozen clock keeps the remaining lease times exact, however long the fetch takes.
  MONITOR_LAN_OR_SKIP(net, {"--users", "40", "--lease-clock", "5000", "--freeze-clock"});
  vtest::ScopedUi ui;
  CUserListDlg dlg;
  dlg.show();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  auto* summary = control<QLineEdit>(&dlg, 1123);
  ASSERT_TRUE(pumpUntil([&] { return !summary->text().isEmpty(); }));

  // gatewayd's generated users: flags cycle through eight states, lease i ends 600 (i + 1) s
  // after the clock.
  const std::uint16_t flags[8] = {0x0004, 0x0004, 0x0001, 0x0004, 0x0008, 0x2004, 0x0004, 0x4000};
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    std::string lease;
    const int left = 600 * (i + 1);
    char time[16];
    // For i = 6, 4200 s are left and the cell is " 1:10:00"; for i = 5, flag 0x2004 gives "
    // 1:00:00 r". The trailing blanks of the fixed words below are part of the cell text and are
    // compared too.
    std::snprintf(time, sizeof time, " %d:%02d:%02d", left / 3600, left / 60 % 60, left % 60);
    switch (flags[i % 8]) {
      case 0x0001:
        lease = "STATIC          ";
        break;
      case 0x0008:
        lease = "released        ";
        break;
      case 0x4000:
        lease = "requesting      ";
        break;
      case 0x2004:
        lease = std::string(time) + " r";
        break;
      default:
        lease = time;
        break;
    }
    char row[96];
    std::snprintf(row, sizeof row, "host-%02d|192.168.0.%d|00-16-3E-01-00-%02X|%s", i, 100 + i, i,
                  lease.c_str());
    expected.push_back(row);
  }
  EXPECT_EQ(rowsOf(list, 4), expected);
  // 5000 s is 1:23:20. The 30 fits six of the eight flag states counting as active over five
  // cycles, leaving out released and requesting.
  EXPECT_EQ(summary->text(), "Total 40 users, 30 active leases, Elapsed  1:23:20");
  EXPECT_EQ(expectUsrNdx, 40);
  EXPECT_TRUE(ui->boxes().empty());
}

TEST(UserListOnLan, RefreshFetchesTheListAgain) {
  MONITOR_LAN_OR_SKIP(net, {"--users", "20", "--lease-clock", "5000", "--freeze-clock"});
  vtest::ScopedUi ui;
  CUserListDlg dlg;
  dlg.show();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  auto* summary = control<QLineEdit>(&dlg, 1123);
  ASSERT_TRUE(pumpUntil([&] { return !summary->text().isEmpty(); }));
  const auto first = rowsOf(list, 4);
  ASSERT_EQ(first.size(), 20u);
  // Cleared by hand, or the old text would satisfy the wait after the click at once.
  summary->clear();
  control<QPushButton>(&dlg, 3)->click();
  // click() runs its handler before returning and no events have been pumped since, so the list is
  // seen emptied before new rows can arrive.
  EXPECT_EQ(list->topLevelItemCount(), 0);
  ASSERT_TRUE(pumpUntil([&] { return !summary->text().isEmpty(); }));
  EXPECT_EQ(rowsOf(list, 4), first);
  EXPECT_EQ(usrBrowseList_Count(), 20);
}

// ---- Sessions List ------------------------------------------------------------------------

std::vector<std::string> expectedSessions() {
  std::vector<std::string> rows;
  char row[96];
  // 99 generated TCP sessions, then the one given on the command line: 100, in two datagrams.
  for (int i = 0; i < 99; ++i) {
    std::snprintf(row, sizeof row, "TCP|192.168.0.%d|%d|%d|203.0.113.%d|%d|%d", 100 + i % 50,
                  1024 + i, 30000 + i, 1 + i % 254, i % 2 ? 443 : 80, i % 300);
    rows.push_back(row);
  }
  rows.push_back("TCP|192.168.0.10|80|30001|203.0.113.5|443|17");
  for (int i = 0; i < 3; ++i) {
    std::snprintf(row, sizeof row, "UDP|192.168.0.%d|%d|%d|203.0.113.%d|53|%d", 100 + i, 1024 + i,
                  40000 + i, 1 + i, i);
    rows.push_back(row);
  }
  return rows;
}

const char kSessionSummary[] = "Active >> TCP:100 UDP:3  (Maximum >> TCP:128 UDP:64)";

TEST(SessionListOnLan, TcpTableInTwoDatagramsAndUdpTableAreListed) {
  MONITOR_LAN_OR_SKIP(net, {"--tcp-sessions", "99", "--session",
                            "tcp,192.168.0.10:80,30001,203.0.113.5:443,17", "--udp-sessions", "3"});
  vtest::ScopedUi ui;
  SendLog log;
  const int starts = plat::net::startupCount();
  {
    // The inner scope destroys the dialog before the socket count is compared with its starting
    // value.
    CSessionListDlg dlg;
    dlg.show();
    ASSERT_NE(dlg.socket(), 0u);
    auto* list = control<QTreeWidget>(&dlg, 1014);
    auto* summary = control<QLineEdit>(&dlg, 1123);
    // 100 TCP rows and 3 UDP rows. With >= a surplus row does not stall the wait; the exact
    // comparison below catches it.
    ASSERT_TRUE(pumpUntil([&] { return list->topLevelItemCount() >= 103; }));
    pumpUntil([] { return false; }, 200);  // nothing more arrives
    EXPECT_EQ(rowsOf(list, 7), expectedSessions());
    EXPECT_EQ(summary->text(), kSessionSummary);
    EXPECT_EQ(dlg.counters().tcp, 100);
    EXPECT_EQ(dlg.counters().udp, 3);
    // An exact count, so a needless re-send fails the test even when the rows are right.
    EXPECT_EQ(log.sent().size(), 2u);
    EXPECT_TRUE(ui->boxes().empty());
  }
  EXPECT_EQ(plat::net::startupCount(), starts);  // the socket was closed
}

TEST(SessionListOnLan, RefreshStartsTheCountersAgain) {
  MONITOR_LAN_OR_SKIP(net, {"--tcp-sessions", "99", "--session",
                            "tcp,192.168.0.10:80,30001,203.0.113.5:443,17", "--udp-sessions", "3"});
  vtest::ScopedUi ui;
  CSessionListDlg dlg;
  dlg.show();
  auto* list = control<QTreeWidget>(&dlg, 1014);
  auto* summary = control<QLineEdit>(&dlg, 1123);
  ASSERT_TRUE(pumpUntil([&] { return list->topLevelItemCount() >= 103; }));
  // The wait below watches the rows, so clearing this proves that the refresh wrote the final
  // summary itself.
  summary->clear();
  control<QPushButton>(&dlg, 3)->click();
  EXPECT_EQ(list->topLevelItemCount(), 0);
  // Checked before events are pumped again, so nothing from the second fetch can have been counted
  // yet.
  EXPECT_EQ(dlg.counters().tcp, 0);
  EXPECT_EQ(dlg.counters().udp, 0);
  ASSERT_TRUE(pumpUntil([&] { return list->topLevelItemCount() >= 103; }));
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(rowsOf(list, 7), expectedSessions());
  EXPECT_EQ(summary->text(), kSessionSummary);
}

TEST(SessionListOnLan, EmptyTablesShowZeroCounts) {
  MONITOR_LAN_OR_SKIP(net, {});
  vtest::ScopedUi ui;
  CSessionListDlg dlg;
  dlg.show();
  auto* summary = control<QLineEdit>(&dlg, 1123);
  // There are no rows to wait for, so the summary is the only sign that an answer came. The extra
  // 200 ms gives a stray row time to show up in the count.
  ASSERT_TRUE(pumpUntil([&] { return !summary->text().isEmpty(); }));
  pumpUntil([] { return false; }, 200);
  EXPECT_EQ(summary->text(), "Active >> TCP:0 UDP:0  (Maximum >> TCP:128 UDP:64)");
  EXPECT_EQ(control<QTreeWidget>(&dlg, 1014)->topLevelItemCount(), 0);
}

}  // namespace
