// Upgrade Firmware and User List from the view against gatewayd: the modal dialogs are driven
// from a timer while the view's command waits for them.
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "firmware/CUpgradeFwDlg.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "widgets/Controls.h"

namespace e2e {
namespace {

// Calls `step` with the active modal dialog of type T every 20 ms while it lives; closes any
// modal dialog still open after `limitMs`, so that a broken run ends.
template <class T>
class DialogDriver {
 public:
  // Both timers fire only while a Qt event loop runs, so the driver is built before the blocking
  // command and does its work inside the dialog's own loop. The limit counts from construction,
  // not from the moment the dialog opens.
  DialogDriver(std::function<void(T*)> step, int limitMs) : m_step(std::move(step)) {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      // With no modal widget up, or one of another type such as a message box, the cast gives null
      // and the tick is skipped.
      if (T* d = qobject_cast<T*>(QApplication::activeModalWidget())) m_step(d);
    });
    m_poll.start(20);
    m_limit.setSingleShot(true);
    QObject::connect(&m_limit, &QTimer::timeout, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    m_limit.start(limitMs);
  }

 private:
  // Declared before the timers and so destroyed after them: no tick can reach a step that is
  // already gone.
  std::function<void(T*)> m_step;
  QTimer m_poll, m_limit;
};

TEST_F(E2eApp, UpgradeFirmwareEndsWithFinishAndTheViewFindsTheGatewayWithItsNewVersion) {
  startLan({{"--program-ms", "1000"}});
  const std::filesystem::path image = m_dir / "fw.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw1",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000"},
                       nullptr, std::chrono::seconds(10), &err),
            0)
      << err;
  openView();
  ASSERT_TRUE(waitListed(1));
  ASSERT_NE(GetCurDevice(0), nullptr);
  EXPECT_EQ(GetCurDevice(0)->fwMajor, 1);
  EXPECT_EQ(GetCurDevice(0)->fwMinor, 10);
  // Drops the traffic from opening the view, so that the requests(1) check below can be met only
  // by a discovery sent after this point.
  m_capture->clear();

  bool started = false, finishClicked = false;
  std::string addressField;
  DialogDriver<CUpgradeFwDlg> driver(
      [&](CUpgradeFwDlg* dlg) {
        // The step runs again on each tick, so the flag keeps the choice of file and the Start
        // click to the first one. The file dialog's answer is queued before the click on 1038,
        // which asks for it.
        if (!started) {
          started = true;
          EXPECT_EQ(std::memcmp(ThisDevice_mem.protected_info.LAN_node_addr,
                                hex("00 50 BA 00 00 01").data(), 6),
                    0);
          EXPECT_EQ(dlg->parentWidget(), nullptr);
          ui().answerFileDialog(image.string());
          control<QRadioButton>(dlg, 1038)->click();
          control<QPushButton>(dlg, 1043)->click();
          return;
        }
        auto* cancel = control<QPushButton>(dlg, 1044);
        // Button 1044 is both Cancel and Finish, so its text is checked as well as its enabled
        // state; a click on the text Cancel would abandon the upgrade.
        if (!finishClicked && cancel->isEnabled() && cancel->text() == "Finish") {
          finishClicked = true;
          cancel->click();
        }
      },
      60000);

  // While the re-discovery runs (list empty), the three dialog commands are ignored: no
  // "Have to select one device" either.
  bool probed = false;
  // Starts at a value the final check rejects, so a probe that never ran cannot pass as zero
  // boxes.
  std::size_t boxesDuringRediscovery = 99;
  view().onCommand(32777);
  ASSERT_TRUE(apptest::spinQt(
      [&] {
        // The probe needs the short span in which the list has been emptied and the gateway has
        // not yet answered. Boxes are counted as a difference, so only those raised by the three
        // commands matter.
        if (!probed && view().rediscoveryRunning() && list().itemCount() == 0) {
          probed = true;
          const std::size_t before = ui().boxes().size();
          for (unsigned id : {32777u, 32791u, 32797u}) view().onCommand(id);
          boxesDuringRediscovery = ui().boxes().size() - before;
        }
        // One listed item is not enough by itself: the list also held one before the upgrade.
        return finishClicked && !view().rediscoveryRunning() && list().itemCount() == 1;
      },
      60000));
  EXPECT_TRUE(started);
  EXPECT_TRUE(probed);
  EXPECT_EQ(boxesDuringRediscovery, 0u);

  // The restart wait with no seconds, then discovery broadcasts until the gateway answered.
  EXPECT_FALSE(m_capture->requests(1).empty());
  ASSERT_NE(GetCurDevice(0), nullptr);
  // The image was made as 2.05 and the entry read 1.10 before, so 2 and 5 can only come from an
  // answer given after programming.
  EXPECT_EQ(GetCurDevice(0)->fwMajor, 2);
  EXPECT_EQ(GetCurDevice(0)->fwMinor, 5);
  EXPECT_EQ(list().itemText(0, 1), "192.168.0.1");
  EXPECT_EQ(list().firstSelected(), 0);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
  EXPECT_EQ(m_frame->statusText(), "  ");
  EXPECT_TRUE(ui().boxes().empty());
  EXPECT_EQ(view().setupSocket(), 0u);
  // The result is ignored on purpose: the next line reports a depth that has not reached zero
  // within the second.
  apptest::spinQt([] { return ui().waitCursorDepth() == 0; }, 1000);
  EXPECT_EQ(ui().waitCursorDepth(), 0);
}

TEST_F(E2eApp, UserListFromTheViewListsTheSelectedGatewaysUsers) {
  startLan({{"--users", "3", "--lease-clock", "5000", "--freeze-clock"}, {"--users", "0"}});
  openView();
  ASSERT_TRUE(waitListed(2));
  // The second gateway is the one without users; pick the first explicitly.
  int row = -1;
  // The row is found by its address, so the test does not depend on the order in which the two
  // gateways answered. If none matches, row stays -1 and the assertion stops the test before
  // anything is selected.
  for (int i = 0; i < list().itemCount(); ++i)
    if (list().itemText(i, 1) == "192.168.0.1") row = i;
  ASSERT_GE(row, 0);
  list().selectItem(row);
  m_capture->clear();

  std::vector<std::string> rows;
  QString summary;
  bool wasParentless = false;
  DialogDriver<CUserListDlg> driver(
      [&](CUserListDlg* dlg) {
        auto* sum = control<QLineEdit>(dlg, 1123);
        // An empty summary means the list is not filled yet, so the next tick looks again. Once it
        // has text, the rows are read and the dialog is rejected in the same tick, which keeps
        // them from being collected twice.
        if (sum->text().isEmpty()) return;
        summary = sum->text();
        wasParentless = dlg->parentWidget() == nullptr;
        auto* l = control<QTreeWidget>(dlg, 1014);
        for (int i = 0; i < l->topLevelItemCount(); ++i) {
          QStringList parts;
          for (int c = 0; c < 4; ++c) parts << l->topLevelItem(i)->text(c);
          rows.push_back(parts.join("|").toStdString());
        }
        dlg->reject();
      },
      10000);
  view().onCommand(32791);  // returns when the dialog has closed

  EXPECT_TRUE(wasParentless);
  EXPECT_EQ(view().selectedAddress(), "192.168.0.1");
  // gatewayd's generated users: lease i ends 600 (i + 1) s after the clock; the third is static.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "host-00|192.168.0.100|00-16-3E-01-00-00| 0:10:00",
                      "host-01|192.168.0.101|00-16-3E-01-00-01| 0:20:00",
                      "host-02|192.168.0.102|00-16-3E-01-00-02|STATIC          ",
                  }));
  EXPECT_TRUE(summary.startsWith("Total 3 users,")) << summary.toStdString();
  // The request went to the selected gateway's LAN MAC: the entry lookup filled ThisDevice_mem.
  auto requests = m_capture->requests(6);
  ASSERT_FALSE(requests.empty());
  // After the four leading bytes come the gateway's six MAC bytes, then the command number 6, low
  // byte first.
  EXPECT_EQ(requests[0].bytes, hex("7E FF E1 88 00 50 BA 00 00 01 06 00 00 00 00 00"));
  EXPECT_TRUE(ui().boxes().empty());
  EXPECT_EQ(list().itemCount(), 2);
  EXPECT_EQ(view().setupSocket(), 0u);
}

TEST_F(E2eApp, SessionListFromTheViewListsTheGatewaysTablesAndLeavesTheSelectedAddress) {
  // The TCP row comes from the explicit session, with its address and port pairs split into
  // columns, and the UDP row is the one gatewayd generates.
  startLan({{"--tcp-sessions", "0", "--session", "tcp,192.168.0.10:80,30001,203.0.113.5:443,17",
             "--udp-sessions", "1"}});
  openView();
  ASSERT_TRUE(waitListed(1));
  m_capture->clear();

  std::vector<std::string> rows;
  QString summary;
  DialogDriver<CSessionListDlg> driver(
      [&](CSessionListDlg* dlg) {
        auto* l = control<QTreeWidget>(dlg, 1014);
        // One row of each protocol is expected, so the step waits for both. If one never comes,
        // the limit closes the dialog and the row comparison fails on an empty vector.
        if (l->topLevelItemCount() < 2) return;
        for (int i = 0; i < l->topLevelItemCount(); ++i) {
          QStringList parts;
          for (int c = 0; c < 7; ++c) parts << l->topLevelItem(i)->text(c);
          rows.push_back(parts.join("|").toStdString());
        }
        summary = control<QLineEdit>(dlg, 1123)->text();
        dlg->reject();
      },
      10000);
  view().onCommand(32797);

  EXPECT_EQ(rows, (std::vector<std::string>{"TCP|192.168.0.10|80|30001|203.0.113.5|443|17",
                                            "UDP|192.168.0.100|1024|40000|203.0.113.1|53|0"}));
  EXPECT_EQ(summary.toStdString(), "Active >> TCP:1 UDP:1  (Maximum >> TCP:128 UDP:64)");
  auto requests = m_capture->requests(12);
  // The exact count guards the two index accesses below. The requests carry command 12, sent as 0C
  // 00, and differ only in the byte after it: 01 in the first, 00 in the second.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].bytes, hex("7E FF E1 88 00 50 BA 00 00 01 0C 00 01 00 00 00"));
  EXPECT_EQ(requests[1].bytes, hex("7E FF E1 88 00 50 BA 00 00 01 0C 00 00 00 00 00"));
  EXPECT_EQ(view().selectedAddress(), "") << "Session List does not update it";
  EXPECT_TRUE(ui().boxes().empty());
  EXPECT_EQ(view().setupSocket(), 0u);
}

}  // namespace
}  // namespace e2e
