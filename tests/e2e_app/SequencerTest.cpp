// The command sequencer against gatewayd: configuration read with re-sends, the sheet, the
// write, the restart wait and re-discovery, factory reset, the text dump, the WAN dialog.
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include "config/Configuration.h"
#include "monitors/CWanIpDlg.h"
#include "pages/CLoginDlg.h"
#include "platform/Socket.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "widgets/PropertySheet.h"

namespace e2e {
namespace {

const Bytes kGetConfigGw1 = hex("7E FF E1 88 00 50 BA 00 00 01 02 00");
const Bytes kFactoryResetGw1 = hex("7E FF E1 88 00 50 BA 00 00 01 09 00");
const char kSaving[] = "Device Saving ... Please wait for a while ...";

Configuration& record() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts the setup requests the process sends, by command, as they are sent (they still go out).
class SentCommands {
 public:
  SentCommands() {
    plat::net::FaultHooks h;
    h.send = [this](plat::SOCKET, const void* data, int len, std::uint32_t,
                    std::uint16_t) -> std::optional<int> {
      const auto* b = static_cast<const std::uint8_t*>(data);
      if (len >= 12 && b[0] == 0x7E && b[10] < 128) m_count[b[10]].fetch_add(1);
      return std::nullopt;
    };
    plat::net::setFaultHooks(h);
  }
  ~SentCommands() { plat::net::clearFaultHooks(); }
  std::size_t count(std::uint8_t command) const { return m_count[command].load(); }

 private:
  std::array<std::atomic<std::size_t>, 128> m_count{};
};

// Ends the program with `what` when it is still alive `seconds` after it was made.
class Watchdog {
 public:
  Watchdog(int seconds, std::string what)
      : m_thread([this, seconds, what] {
          std::unique_lock lock(m_mutex);
          if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
            std::fprintf(stderr, "watchdog: %s\n", what.c_str());
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(m_mutex);
      m_done = true;
    }
    m_cv.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_done = false;
  std::thread m_thread;
};

class SequencerVirtual : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
    // Long waits on the virtual clock; replies of the namespaces' gateways arrive well within
    // the settle time, so no timer runs ahead of them.
    plat::useVirtualClock(true, 100);
  }
};

TEST_F(SequencerVirtual, ASilentGatewayGetsNineConfigRequestsThenNoResponse) {
  startLan({{"--password", "abc1", "--fault", "loss=1,only=2"}});
  openView();
  ASSERT_TRUE(waitListed(1));

  // The password prompt cancelled: nothing is sent, nothing is said.
  int prompts = 0;
  apptest::onModal<CLoginDlg>([](CLoginDlg* dlg) { dlg->reject(); }, &prompts);
  view().onCommand(32775);
  EXPECT_EQ(prompts, 1);
  apptest::spinQt([] { return false; }, 300);
  EXPECT_TRUE(m_capture->requests(2).empty());
  EXPECT_TRUE(ui().boxes().empty());

  apptest::onModal<CLoginDlg>(
      [](CLoginDlg* dlg) {
        dlg->findChild<QLineEdit*>("1007")->setText("abc1");
        dlg->accept();
      },
      &prompts);
  // Timed on the virtual clock: nine sends 200 ms apart, then the box at the next tick.
  const plat::Millis start = plat::nowMs();
  view().onCommand(32775);
  EXPECT_EQ(prompts, 2);
  ASSERT_TRUE(waitBoxes(1, 20000));
  const plat::Millis took = plat::nowMs() - start;
  EXPECT_GE(took, 1800);
  EXPECT_LE(took, 2000);
  auto boxes = ui().boxes();
  EXPECT_EQ(boxes[0].text, "No response!");
  EXPECT_EQ(boxes[0].caption, "Command Timeout");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
  auto sent = m_capture->requests(2);
  ASSERT_EQ(sent.size(), 9u);
  for (auto& d : sent) EXPECT_EQ(d.bytes, kGetConfigGw1);
  EXPECT_EQ(view().setupSocket(), 0u);
  EXPECT_EQ(list().itemCount(), 1);
  EXPECT_EQ(view().selectedAddress(), "192.168.0.1");
}

TEST_F(E2eApp, FindDeviceDuringAConfigurationReadStopsTheRead) {
  startLan({{"--fault", "loss=1,only=2"}});
  openView();
  ASSERT_TRUE(waitListed(1));
  // Counted as they leave: the capture host sees a datagram a little later, on a loaded
  // machine after the next ones have gone out.
  SentCommands sent;
  m_capture->clear();
  view().onCommand(32775);
  // Four or five requests out, so that the read would time out in the middle of the discovery.
  ASSERT_TRUE(apptest::spinQt([&] { return sent.count(2) >= 5; }, 3000));
  const std::size_t reads = sent.count(2);
  view().onCommand(32774);
  EXPECT_FALSE(plat::timerActive(&view(), TIMER_GET_CONFIG)) << "the read's timer is stopped";
  ASSERT_TRUE(waitListed(1));
  apptest::spinQt([] { return false; }, 1000);  // past the read's own time-out

  EXPECT_EQ(sent.count(2), reads) << "a request after Find Device";
  EXPECT_EQ(sent.count(1), 6u);
  // And on the wire, once the capture has caught up.
  apptest::spinQt([&] { return m_capture->requests(2).size() >= reads; }, 5000);
  EXPECT_EQ(m_capture->requests(2).size(), reads);
  EXPECT_EQ(m_capture->requests(1).size(), 6u);
  EXPECT_TRUE(ui().boxes().empty()) << ui().boxes()[0].text;
  EXPECT_EQ(list().itemCount(), 1);
  EXPECT_EQ(view().setupSocket(), 0u);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
}

TEST_F(SequencerVirtual, ConfigureReadsOnceCancelWritesNothingSaveWritesAndFindsTheGatewayAgain) {
  startLan({{"--restart-ms", "1000"}});
  openView();
  ASSERT_TRUE(waitListed(1));

  // No password: the request goes out at once; Cancel in the sheet sends nothing more.
  int sheets = 0;
  std::vector<std::size_t> requestsWhenSheetOpened;
  apptest::onModal<ui::PropertySheet>(
      [&](ui::PropertySheet* sheet) {
        requestsWhenSheetOpened.push_back(m_capture->requests(2).size());
        sheet->cancel();
      },
      &sheets);
  view().onCommand(32775);
  ASSERT_TRUE(apptest::spinQt([&] { return !m_capture->requests(2).empty(); }, 1000))
      << "CMD_GET_CONFIG is sent right away";
  EXPECT_EQ(m_capture->requests(2)[0].bytes, kGetConfigGw1);
  ASSERT_TRUE(apptest::spinQt([&] { return sheets == 1; }, 5000));
  apptest::spinQt([] { return false; }, 500);
  EXPECT_EQ(requestsWhenSheetOpened, std::vector<std::size_t>{1});
  EXPECT_EQ(m_capture->requests(2).size(), 1u);
  EXPECT_TRUE(m_capture->requests(3).empty());
  EXPECT_EQ(list().itemCount(), 1);
  EXPECT_EQ(getText(record().sys.device_alias), "GX-410-1") << "devCfg_mem holds the record";

  // Save, with the name changed as the Global Port page would change it.
  m_capture->clear();
  ui().clear();
  Bytes sentRecord;
  apptest::onModal<ui::PropertySheet>(
      [&](ui::PropertySheet* sheet) {
        ASSERT_TRUE(sheet->save());
        setText(record().sys.device_alias, "Renamed-GW");
        sentRecord.assign(devCfg_mem, devCfg_mem + 508);
      },
      &sheets);
  view().onCommand(32775);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000));
  // During re-discovery: list empty, every button disabled, the saving text shown.
  EXPECT_EQ(list().itemCount(), 0);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({false, false, false, false}));
  EXPECT_EQ(m_frame->statusText(), kSaving);
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 20000));
  ASSERT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 2000));

  auto writes = m_capture->requests(3);
  ASSERT_EQ(writes.size(), 1u);
  Bytes expected = hex("7E FF E1 88 00 50 BA 00 00 01 03 00");
  expected.insert(expected.end(), sentRecord.begin(), sentRecord.end());
  EXPECT_EQ(writes[0].bytes, expected);

  EXPECT_EQ(list().itemText(0, 0), "Renamed-GW");
  EXPECT_EQ(list().firstSelected(), 0);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
  EXPECT_EQ(m_frame->statusText(), "  ");
  EXPECT_TRUE(ui().boxes().empty());
  EXPECT_EQ(view().setupSocket(), 0u);
  apptest::spinQt([] { return ui().waitCursorDepth() == 0; }, 1000);
  EXPECT_EQ(ui().waitCursorDepth(), 0);

  // The restart wait held the window thread 20 s, repainting once a second; then discoveries
  // every 500 ms until the gateway answered.
  auto discovers = m_capture->requests(1);
  ASSERT_GE(discovers.size(), 2u);
  plat::Millis wait = discovers[0].virtualAt - writes[0].virtualAt;
  EXPECT_GE(wait, 20000);
  EXPECT_LT(wait, 20500);
  for (std::size_t i = 1; i < discovers.size(); ++i) {
    plat::Millis gap = discovers[i].virtualAt - discovers[i - 1].virtualAt;
    EXPECT_GE(gap, 500);
    EXPECT_LT(gap, 1000);
  }
  EXPECT_GE(ui().repaintCount(), 20);
}

TEST_F(SequencerVirtual, AnUnacknowledgedWriteIsSentThreeTimesThenTheRestartWaitRunsUnreported) {
  // The gateway stores the first write and restarts, but its acknowledgement never arrives.
  startLan({{"--restart-ms", "1000", "--fault", "loss=1,only=3"}});
  openView();
  ASSERT_TRUE(waitListed(1));
  m_capture->clear();
  Bytes sentRecord;
  apptest::onModal<ui::PropertySheet>([&](ui::PropertySheet* sheet) {
    ASSERT_TRUE(sheet->save());
    setText(record().sys.device_alias, "Quiet-GW");
    sentRecord.assign(devCfg_mem, devCfg_mem + 508);
  });
  view().onCommand(32775);

  // At the first re-send the device buttons go gray; Find Device stays until the restart wait.
  ASSERT_TRUE(apptest::spinQt([&] { return m_capture->requests(3).size() >= 2; }, 8000));
  ASSERT_TRUE(plat::timerActive(&view(), TIMER_SET_CONFIG));
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, false, false, false}));

  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000));
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 20000));
  ASSERT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 2000));

  Bytes expected = hex("7E FF E1 88 00 50 BA 00 00 01 03 00");
  expected.insert(expected.end(), sentRecord.begin(), sentRecord.end());
  auto writes = m_capture->requests(3);
  ASSERT_EQ(writes.size(), 3u);
  for (auto& d : writes) EXPECT_EQ(d.bytes, expected);
  for (std::size_t i = 1; i < writes.size(); ++i) {
    plat::Millis gap = writes[i].virtualAt - writes[i - 1].virtualAt;
    EXPECT_GE(gap, 200);
    EXPECT_LT(gap, 400);
  }
  // Two ticks of re-sends, the tick that gives up, then the 20 s wait.
  auto discovers = m_capture->requests(1);
  ASSERT_FALSE(discovers.empty());
  plat::Millis wait = discovers[0].virtualAt - writes[0].virtualAt;
  EXPECT_GE(wait, 20600);
  EXPECT_LT(wait, 21200);
  EXPECT_TRUE(ui().boxes().empty()) << "an unanswered write is not reported";
  EXPECT_EQ(list().itemText(0, 0), "Quiet-GW");
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
}

TEST_F(SequencerVirtual, FactoryResetCancelledSendsNothingConfirmedResetsAndWaits15Seconds) {
  startLan({{"--restart-ms", "1000", "--name", "Custom-Name"}});
  openView();
  ASSERT_TRUE(waitListed(1));

  ui().answerNext(plat::Answer::Cancel);
  view().onCommand(32779);
  ASSERT_TRUE(waitBoxes(1, 3000));
  apptest::spinQt([] { return false; }, 300);
  auto boxes = ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "You will lose setting of this device.");
  EXPECT_EQ(boxes[0].caption, "Factory Reset");
  EXPECT_EQ(boxes[0].buttons, plat::Buttons::OkCancel);
  EXPECT_TRUE(m_capture->requests(9).empty());
  EXPECT_EQ(list().itemCount(), 1);
  EXPECT_EQ(list().itemText(0, 0), "Custom-Name");

  ui().clear();
  m_capture->clear();
  ui().answerNext(plat::Answer::Ok);
  // The restart wait follows the send at once on the window thread, whose virtual sleeps may
  // move the clock before the capture sees the datagram: measure from the command.
  plat::Millis commanded = plat::nowMs();
  view().onCommand(32779);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000));
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 20000));
  ASSERT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 2000));
  auto resets = m_capture->requests(9);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].bytes, kFactoryResetGw1);
  auto discovers = m_capture->requests(1);
  ASSERT_FALSE(discovers.empty());
  plat::Millis wait = discovers[0].virtualAt - commanded;
  EXPECT_GE(wait, 15000);
  EXPECT_LT(wait, 15500);
  EXPECT_EQ(list().itemText(0, 0), "Custom-Name");
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
  EXPECT_EQ(ui().boxes().size(), 1u);
}

TEST_F(SequencerVirtual, ReDiscoveryGivesUpAfter86AttemptsWithOnlyFindDeviceLeft) {
  plat::useVirtualClock(true, 20);
  startLan({{"--restart-ms", "600000"}});
  openView();
  ASSERT_TRUE(waitListed(1));
  m_capture->clear();
  ui().answerNext(plat::Answer::Ok);
  view().onCommand(32779);
  ASSERT_TRUE(waitBoxes(2, 30000));
  auto boxes = ui().boxes();
  EXPECT_EQ(boxes[1].text, "Not Found");
  EXPECT_EQ(boxes[1].caption, "Find Device");
  EXPECT_EQ(boxes[1].icon, plat::Icon::Exclamation);
  EXPECT_EQ(boxes[1].owner, static_cast<plat::HWND>(&view()));
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 2000));
  EXPECT_EQ(m_capture->requests(1).size(), 86u);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, false, false, false}));
  EXPECT_EQ(list().itemCount(), 0);
  EXPECT_EQ(view().setupSocket(), 0u);
  EXPECT_EQ(m_frame->statusText(), "  ");
}

TEST_F(SequencerVirtual, ClosingTheWindowDuringReDiscoveryWaitsForTheWorkerWithoutDeadlock) {
  startLan({{"--restart-ms", "600000"}});
  openView();
  ASSERT_TRUE(waitListed(1));
  ui().answerNext(plat::Answer::Ok);
  view().onCommand(32779);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000));
  apptest::spinQt([] { return false; }, 300);  // a few attempts under way
  // Commands that would take the worker's socket wait for it.
  view().onCommand(32774);
  EXPECT_TRUE(view().rediscoveryRunning());
  // A close that deadlocked on the worker ends the program here with its own message rather
  // than running into the suite's timeout.
  {
    Watchdog guard(60, "closing the window waits for ever for the re-discovery worker");
    closeView();
  }
  std::size_t after = m_capture->requests(1).size();
  EXPECT_LT(after, 86u) << "the worker was stopped, not run to its last attempt";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(m_capture->requests(1).size(), after) << "the worker has stopped sending";
  EXPECT_EQ(ui().boxes().size(), 1u) << "no Not Found from a stopped worker";
}

TEST_F(SequencerVirtual, SaveConfigureToFileWritesTheDumpAndCancelWritesNothing) {
  startLan({{}});
  openView();
  ASSERT_TRUE(waitListed(1));
  auto path = m_dir / "saved.txt";

  ui().answerFileDialog(path.string());
  view().onCommand(32800);
  ASSERT_TRUE(waitBoxes(1, 5000));
  auto boxes = ui().boxes();
  EXPECT_EQ(boxes[0].text, "Write OK");
  EXPECT_EQ(boxes[0].caption, "Write");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Information);
  auto dialogs = ui().fileDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0].save);
  EXPECT_EQ(dialogs[0].suggestedName, "TLxx_Setting.txt");
  EXPECT_TRUE(dialogs[0].overwritePrompt);
  EXPECT_EQ(dialogs[0].filter, "");
  EXPECT_EQ(dialogs[0].defaultExt, "");
  EXPECT_EQ(dialogs[0].owner, static_cast<plat::HWND>(&view()));
  std::string dump = readFile(path);
  EXPECT_EQ(dump.rfind("# Total Size = 508 BYTE\r\nprotected_info ( 32 BYTE) \r\n", 0), 0u)
      << dump.substr(0, 80);
  EXPECT_NE(dump.find("\tdevice_alias[20] (20 BYTE)=\"GX-410-1\"; \r\n"), std::string::npos);
  EXPECT_EQ(m_capture->requests(2).size(), 1u);

  // Cancelled: nothing written, nothing shown.
  ui().clear();
  std::filesystem::remove(path);
  ui().answerFileDialog(std::nullopt);
  view().onCommand(32800);
  ASSERT_TRUE(apptest::spinQt([&] { return ui().fileDialogs().size() == 1; }, 5000));
  apptest::spinQt([] { return false; }, 200);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(ui().boxes().empty());

  // A path that cannot be written.
  ui().clear();
  ui().answerFileDialog((m_dir / "no-such-dir" / "x.txt").string());
  view().onCommand(32800);
  ASSERT_TRUE(waitBoxes(1, 5000));
  EXPECT_EQ(ui().boxes()[0].text, "Write Fail");
  EXPECT_EQ(ui().boxes()[0].caption, "Write");
  EXPECT_EQ(ui().boxes()[0].icon, plat::Icon::Stop);
}

TEST_F(SequencerVirtual, WanIpShowsTheGatewaysWanSettingsWithoutAParent) {
  startLan({{"--wan-mac", "00:a0:c5:12:34:56", "--wan-ip", "10.20.30.40"}});
  openView();
  ASSERT_TRUE(waitListed(1));
  int seen = 0;
  QString adapter, ip;
  QObject* parent = reinterpret_cast<QObject*>(1);
  apptest::onModal<CWanIpDlg>(
      [&](CWanIpDlg* dlg) {
        adapter = dlg->findChild<QLabel*>("1107")->text();
        ip = dlg->findChild<QLineEdit*>("1017")->text();
        parent = dlg->parent();
        dlg->reject();
      },
      &seen);
  view().onCommand(32776);
  ASSERT_TRUE(apptest::spinQt([&] { return seen == 1; }, 5000));
  EXPECT_EQ(adapter, "00-A0-C5-12-34-56");
  EXPECT_EQ(ip, "10.20.30.40");
  EXPECT_EQ(parent, nullptr);
  EXPECT_EQ(m_capture->requests(2).size(), 1u);
  EXPECT_TRUE(m_capture->requests(3).empty());
}

}  // namespace
}  // namespace e2e
