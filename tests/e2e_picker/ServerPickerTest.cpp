// CServerPickDlg, and Browse... on the Virtual Server page, against gatewayd on the virtual LAN.
// The test's main thread enters the PC namespace, so the dialog's setup socket lives there.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "link/Vornet_lib.h"
#include "pages/CCfgVirtualSrv.h"
#include "pages/CConfigure.h"
#include "pages/CServerPickDlg.h"
#include "platform/Socket.h"
#include "platform/qt/QtBackend.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/QtEnvironment.h"
#include "widgets/Controls.h"
#include "widgets/IpAddressCtrl.h"
#include "widgets/PropertySheet.h"

using namespace std::chrono_literals;

namespace {

[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_e2e_picker"));

constexpr std::uint8_t kGatewayMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};  // gatewayd gw1

// Runs Qt's loop until done() or the time limit; true when done() became true.
bool pumpUntil(const std::function<bool()>& done, int limitMs = 5000) {
  return vtest::pumpQtUntil(done, limitMs);
}

std::vector<std::string> rowsOf(QTreeWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    auto* it = list->topLevelItem(i);
    out.push_back((it->text(0) + "|" + it->text(1)).toStdString());
  }
  return out;
}

// A virtual LAN with one gateway running gatewayd with `args`, and the calling thread in the PC
// namespace until the end of the test.
class PickerLan {
 public:
  // No args: no gatewayd; the test listens on the gateway host itself.
  explicit PickerLan(std::vector<std::string> args) : m_lan(1) {
    if (!m_lan.ok()) return;
    if (!args.empty()) {
      m_pid = m_lan.startGateway(1, args);
      m_spawnFailed = m_pid <= 0;
    }
    m_lan.enter("pc");
    m_entered = true;
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGatewayMac, 6);
  }
  ~PickerLan() {
    if (m_entered) m_lan.leave();
  }
  bool ok() const { return m_lan.ok() && !m_spawnFailed; }
  VirtualLan& lan() { return m_lan; }
  std::string error() const { return m_lan.ok() ? "gatewayd did not start" : m_lan.error(); }

 private:
  VirtualLan m_lan;
  pid_t m_pid = -1;
  bool m_spawnFailed = false;
  bool m_entered = false;
};

#define PICKER_LAN_OR_SKIP(var, ...)                       \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  PickerLan var(__VA_ARGS__);                              \
  ASSERT_TRUE(var.ok()) << var.error()

// The dialog's controls.
struct PickerView {
  explicit PickerView(CServerPickDlg* d)
      : dlg(d), list(control<QTreeWidget>(d, 1014)), select(control<QPushButton>(d, 1)) {}
  CServerPickDlg* dlg;
  QTreeWidget* list;
  QPushButton* select;
};

// A picker of the test's own, shown without a modal loop.
struct Picker : PickerView {
  Picker() : PickerView(new CServerPickDlg) {}
  ~Picker() { delete dlg; }
};

TEST(ServerPicker, NoUsersShowsTheMessageAndKeepsSelectDisabled) {
  PICKER_LAN_OR_SKIP(net, {"--users", "0"});
  vtest::ScopedUi ui;
  const int starts = plat::net::startupCount();
  {
    Picker p;
    p.dlg->show();
    ASSERT_NE(p.dlg->socket(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return !ui->boxes().empty(); }));
    const auto boxes = ui->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Users");
    EXPECT_EQ(boxes[0].caption, "Browser Users");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Information);
    EXPECT_FALSE(p.select->isEnabled());
    EXPECT_EQ(p.list->topLevelItemCount(), 0);
    EXPECT_EQ(p.list->headerItem()->text(0), "Computer Name");
    EXPECT_EQ(p.list->headerItem()->text(1), "IP Address");
    // Select with nothing listed keeps the dialog open and returns nothing.
    p.select->setEnabled(true);
    p.select->click();
    EXPECT_TRUE(p.dlg->isVisible());
    EXPECT_EQ(p.dlg->resultAddress(), 0u);
  }
  EXPECT_EQ(plat::net::startupCount(), starts);  // the socket was closed
}

TEST(ServerPicker, UnansweredRequestIsSentFourTimesThenNoUsers) {
  PICKER_LAN_OR_SKIP(net, {});
  // A gateway host that hears the requests and never answers.
  const int gw = net.lan().udpSocket("gw1", 777);
  ASSERT_GE(gw, 0);
  vtest::ScopedUi ui;
  std::vector<std::vector<std::uint8_t>> heard;
  std::vector<qint64> at;
  QElapsedTimer clock;
  {
    Picker p;
    clock.start();
    p.dlg->show();
    // The first request, kept in Glb_RxBuf for the retries.
    const std::vector<std::uint8_t> request{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00,
                                            0x00, 0x01, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Glb_RxLen, 16);
    EXPECT_EQ(std::vector<std::uint8_t>(Glb_RxBuf, Glb_RxBuf + 16), request);
    ASSERT_TRUE(pumpUntil([&] {
      std::uint8_t buf[64];
      ssize_t n;
      while ((n = ::recv(gw, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
        heard.emplace_back(buf, buf + n);
        at.push_back(clock.elapsed());
      }
      return !ui->boxes().empty();
    }));
    const qint64 shownAt = clock.elapsed();
    ASSERT_EQ(heard.size(), 4u);
    for (const auto& d : heard) EXPECT_EQ(d, request);
    EXPECT_GE(at[3] - at[0], 500);    // three retries 200 ms apart
    EXPECT_GE(shownAt - at[3], 150);  // the list one tick after the last retry
    EXPECT_LT(shownAt, 3000);
    const auto boxes = ui->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Users");
    EXPECT_EQ(boxes[0].caption, "Browser Users");
    EXPECT_FALSE(p.select->isEnabled());
  }
  ::close(gw);
}

TEST(ServerPicker, FortyUsersArePagedToTheEndInOrder) {
  PICKER_LAN_OR_SKIP(net, {"--users", "40"});
  vtest::ScopedUi ui;
  {
    Picker p;
    p.dlg->show();
    ASSERT_TRUE(pumpUntil([&] { return p.select->isEnabled(); }));
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
      char row[48];
      std::snprintf(row, sizeof row, "host-%02d|192.168.0.%d", i, 100 + i);
      expected.push_back(row);
    }
    EXPECT_EQ(rowsOf(p.list), expected);
    EXPECT_EQ(ui->boxes().size(), 0u);
    EXPECT_EQ(expectUsrNdx, 40);
    ASSERT_NE(p.list->currentItem(), nullptr);
    EXPECT_EQ(p.list->indexOfTopLevelItem(p.list->currentItem()), 0);  // first row selected

    p.list->setCurrentItem(p.list->topLevelItem(37));
    p.select->click();
    EXPECT_EQ(p.dlg->result(), QDialog::Accepted);
    EXPECT_EQ(p.dlg->resultAddress(), 0xC0A80089u);  // 192.168.0.137, host order
  }
  EXPECT_EQ(usrBrowseList_IsEmpty(), 1);  // emptied when the dialog went
}

TEST(ServerPicker, LatePagesAfterTheRetriesListEveryUserOnce) {
  // Every reply 900 ms late: the retries are spent before each page arrives, so the list is
  // shown, then the late page restarts the paging and the list is shown again.
  PICKER_LAN_OR_SKIP(net, {"--users", "20", "--fault", "delay=900"});
  vtest::ScopedUi ui;
  Picker p;
  p.dlg->show();
  pumpUntil([] { return false; }, 4500);
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    char row[48];
    std::snprintf(row, sizeof row, "host-%02d|192.168.0.%d", i, 100 + i);
    expected.push_back(row);
  }
  EXPECT_EQ(rowsOf(p.list), expected);
  EXPECT_TRUE(p.select->isEnabled());
}

TEST(ServerPicker, SixteenCharacterNameIsShownWhole) {
  PICKER_LAN_OR_SKIP(net, {"--user", "0004,192.168.0.150,200000,ABCDEFGHIJKLMNOP,00:16:3E:00:00:99",
                           "--user", "0004,192.168.0.151,200000,short,00:16:3E:00:00:9A"});
  vtest::ScopedUi ui;
  Picker p;
  p.dlg->show();
  ASSERT_TRUE(pumpUntil([&] { return p.select->isEnabled(); }));
  EXPECT_EQ(rowsOf(p.list),
            (std::vector<std::string>{"ABCDEFGHIJKLMNOP|192.168.0.150", "short|192.168.0.151"}));
}

// Browse... on the page: the picker runs modally over it; `act` answers it once it has listed.
void browseAndAnswer(ui::PropertySheet& sheet, const std::function<void(PickerView&)>& act,
                     bool* answered) {
  auto* timer = new QTimer;
  QElapsedTimer* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [=] {
    auto* dlg = qobject_cast<CServerPickDlg*>(QApplication::activeModalWidget());
    const bool listed = dlg && control<QPushButton>(dlg, 1)->isEnabled();
    if (!listed && clock->elapsed() < 5000) return;
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (!dlg) return;
    PickerView view(dlg);
    act(view);
    *answered = true;
  });
  timer->start(20);
  control<QPushButton>(sheet.page(0), 1022)->click();  // returns when the picker has ended
}

TEST(ServerPicker, BrowseSelectSetsTheLocalServerAndCancelLeavesIt) {
  PICKER_LAN_OR_SKIP(net, {"--users", "3"});
  vtest::ScopedUi ui;
  Configuration& cfg = sheetRecord();
  std::memset(&cfg, 0, sizeof cfg);
  SheetLanIP = 0xC0A80001u;
  ui::PropertySheet sheet("Configure");
  sheet.addPage(new CCfgVirtualSrv);
  sheet.show();
  auto* local = control<ui::IpAddressCtrl>(sheet.page(0), 1030);
  local->setAddress(0xC0A80009u);

  bool answered = false;
  browseAndAnswer(
      sheet, [](PickerView& p) { p.dlg->reject(); }, &answered);
  EXPECT_TRUE(answered);
  EXPECT_EQ(local->address(), 0xC0A80009u);

  answered = false;
  browseAndAnswer(
      sheet,
      [](PickerView& p) {
        p.list->clearSelection();
        p.list->setCurrentItem(nullptr);
        p.select->click();  // no row selected: ends with 0
      },
      &answered);
  EXPECT_TRUE(answered);
  EXPECT_EQ(local->address(), 0xC0A80009u);

  answered = false;
  browseAndAnswer(
      sheet,
      [](PickerView& p) {
        p.list->setCurrentItem(p.list->topLevelItem(2));
        p.select->click();
      },
      &answered);
  EXPECT_TRUE(answered);
  EXPECT_EQ(local->address(), 0xC0A80066u);  // 192.168.0.102
  EXPECT_EQ(ui->boxes().size(), 0u);
}

}  // namespace
