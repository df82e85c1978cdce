// The Upgrade Firmware dialog against gatewayd on the virtual LAN, and its TFTP server against
// Debian's tftp-hpa client. The test's main thread enters the PC namespace before the dialog
// opens its sockets, so they live there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "firmware/CUpgradeFwDlg.h"
#include "link/Vornet_lib.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/qt/QtBackend.h"
#include "tests/support/Bytes.h"
#include "tests/support/PacketCapture.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/QtEnvironment.h"
#include "widgets/Controls.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_e2e_firmware"));

constexpr std::uint8_t kGatewayMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};  // gatewayd gw1

bool spin(const std::function<bool()>& done, int limitMs) {
  return vtest::pumpQtUntil(done, limitMs);
}

using vtest::hex;

Bytes readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// The dialog's controls, and every text its status field showed.
struct View {
  // record: keep every text the status field shows, for as long as this view lives.
  explicit View(CUpgradeFwDlg* d, bool record = true) : dlg(d) {
    if (record)
      QObject::connect(status(), &QLineEdit::textChanged, &m_context,
                       [this](const QString& t) { shown.push_back(t.toStdString()); });
  }
  template <class T>
  T* c(int id) const {
    return control<T>(dlg, id);
  }
  QRadioButton* defaultFile() const { return c<QRadioButton>(1036); }
  QRadioButton* specifyFile() const { return c<QRadioButton>(1038); }
  QLineEdit* path() const { return c<QLineEdit>(1039); }
  QPushButton* start() const { return c<QPushButton>(1043); }
  QPushButton* cancel() const { return c<QPushButton>(1044); }
  QLineEdit* status() const { return c<QLineEdit>(1005); }
  QProgressBar* progress() const { return c<QProgressBar>(1000); }
  bool saw(const std::string& t) const {
    return std::find(shown.begin(), shown.end(), t) != shown.end();
  }
  CUpgradeFwDlg* dlg;
  std::vector<std::string> shown;

 private:
  QObject m_context;  // disconnects the recording when the view goes
};

// Records what the setup protocol sends to port 777 of a host without gatewayd.
std::vector<Bytes> drain(int fd) {
  std::vector<Bytes> out;
  std::uint8_t buf[2048];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) out.emplace_back(buf, buf + n);
  return out;
}

// A discovery of our own from the PC: files the answers into the device registry.
class Discoverer : public plat::Window {
 public:
  Discoverer() { m_socket = DSocket_Open(this, &m_addr); }
  ~Discoverer() override { CloseMySocket(&m_socket); }
  void discover() { SendCommand(m_socket, CMD_DISCOVER, 0xFFFFFFFFu, 0); }
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (msg == WM_SETUP_SOCKET && plat::loWord(lParam) == plat::FD_READ)
      Receive(static_cast<plat::SOCKET>(wParam), m_addr, this, m_state);
    return 0;
  }

 private:
  plat::SOCKET m_socket = 0;
  std::uint32_t m_addr = 0;
  std::int32_t m_state[CMD_STATE_SLOTS] = {};
};

class UpgradeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_dir = m_tmp.path();
    setenv("VORNET_HOST_ADDR", "192.168.0.200", 1);
    Del_deviceList();
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGatewayMac, 6);
    m_lan = std::make_unique<VirtualLan>(1);
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
  }
  void TearDown() override {
    if (m_entered) m_lan->leave();
    m_lan.reset();
    plat::useVirtualClock(false);
  }

  // gatewayd on gw1 with `args`; returns once it answers.
  void startGateway(std::vector<std::string> args) {
    ASSERT_GT(m_lan->startGateway(1, args, (m_dir / "gw1.log").string()), 0);
  }
  void enterPc() {
    m_lan->enter("pc");
    m_entered = true;
  }
  // A firmware image made by gatewayd, e.g. {"--version", "2.05", "--size", "3000"}.
  fs::path makeImage(const std::string& name, std::vector<std::string> args) {
    fs::path p = m_dir / name;
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"), "--make-image", p.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    EXPECT_EQ(m_lan->run("gw1", argv, nullptr, 10s, &err), 0) << err;
    return p;
  }
  void choose(View& v, const fs::path& p) {
    m_ui->answerFileDialog(p.string());
    v.specifyFile()->click();
    EXPECT_EQ(v.path()->text().toStdString(), p.string());
  }
  // An upgrade through the entry point the main window calls, the modal dialog driven from a
  // timer: the image chosen, Start clicked (then `afterStart`), Finish clicked when it shows;
  // closed after `limitMs`.
  struct ModalUpgrade {
    std::vector<std::pair<std::string, qint64>> at;  // each status text, ms after Start
    int result = -1;
    bool finished = false;
    int progressMax = -1, progressValue = -1;  // the bar when Finish showed
  };
  ModalUpgrade upgradeThroughTheDialog(const fs::path& image, int limitMs,
                                       const std::function<void(View&)>& afterStart) {
    ModalUpgrade run;
    QElapsedTimer clock;
    bool started = false, ended = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dlg = qobject_cast<CUpgradeFwDlg*>(QApplication::activeModalWidget());
      if (!dlg) return;
      View v(dlg, false);
      if (!started) {
        started = true;
        QObject::connect(v.status(), &QLineEdit::textChanged, dlg, [&](const QString& t) {
          run.at.push_back({t.toStdString(), clock.elapsed()});
        });
        m_ui->answerFileDialog(image.string());
        v.specifyFile()->click();
        clock.start();
        v.start()->click();
        afterStart(v);
        return;
      }
      if (v.cancel()->isEnabled() && v.cancel()->text() == "Finish" && !ended) {
        ended = true;
        run.progressMax = v.progress()->maximum();
        run.progressValue = v.progress()->value();
        v.cancel()->click();
      }
    });
    poll.start(20);
    // Bound to the poll timer: it must not close a later test's modal window.
    QTimer::singleShot(limitMs, &poll, [] {
      if (auto* w = QApplication::activeModalWidget()) w->close();
    });
    run.result = runUpgradeFirmwareDialog("192.168.0.1", &run.finished);
    return run;
  }
  // Port 69 of the PC address is free again when a socket can bind it.
  static bool port69Free() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(69);
    a.sin_addr.s_addr = VirtualLan::addressN("pc");
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }

  vtest::ScopedUi m_ui;
  TempDir m_tmp{"vfw"};
  fs::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
  bool m_entered = false;
};

TEST_F(UpgradeE2e, ValidImageIsUpgradedEndToEndAndTheGatewayComesBackWithItsNewVersion) {
  // Programming outlasts the worker's two seconds after the transfer, so it polls in vain first.
  startGateway({"--program-ms", "4000"});
  const fs::path image = makeImage("good.bin", {"--version", "2.05", "--size", "3000"});
  enterPc();

  std::vector<std::string> shown;
  const ModalUpgrade run = upgradeThroughTheDialog(image, 60000, [](View& v) {
    EXPECT_FALSE(v.start()->isEnabled());
    EXPECT_FALSE(v.cancel()->isEnabled());
  });
  const auto& at = run.at;
  for (const auto& [text, ms] : at) shown.push_back(text);

  EXPECT_EQ(run.result, 1044);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(shown, (std::vector<std::string>{"File transfer completed", "Programming is processing",
                                             "Programming... Done"}));
  ASSERT_EQ(at.size(), 3u);
  EXPECT_GE(at[1].second - at[0].second, 1900);  // two seconds after the transfer
  EXPECT_LT(at[1].second - at[0].second, 3500);
  EXPECT_EQ(run.progressMax, 200);
  EXPECT_EQ(run.progressValue, 200);
  EXPECT_TRUE(m_ui->boxes().empty());
  EXPECT_TRUE(port69Free());

  // The gateway answers a new discovery with the version of the image.
  Del_deviceList();
  Discoverer d;
  ASSERT_TRUE(spin(
      [&] {
        d.discover();
        spin([] { return deviceList_Count() > 0; }, 200);
        return deviceList_Count() > 0;
      },
      5000));
  device_info* gw = GetCurDevice(0);
  ASSERT_NE(gw, nullptr);
  EXPECT_EQ(gw->fwMajor, 2);
  EXPECT_EQ(gw->fwMinor, 5);
}

// A read request for another file from the gateway's own address at another port, each time
// one of the first blocks reaches the gateway (any host can send with that address): the
// requester gets ERROR 1 and nothing else, no box is shown, and the upgrade goes through.
TEST_F(UpgradeE2e, WrongNameRequestFromTheGatewaysAddressDuringTheTransferIsRefused) {
  // Block 3's first ACK lost: the transfer waits a retransmission tick with the attack sent.
  startGateway({"--program-ms", "1000", "--fault", "tftp-drop-ack=3"});
  const fs::path image = makeImage("good.bin", {"--version", "2.07", "--size", "20000"});
  vtest::TftpRequestAttack attack(*m_lan, "gw1", VirtualLan::addressN("pc"),
                                  (m_dir / "other.bin").string());
  ASSERT_TRUE(attack.ok());
  enterPc();
  const ModalUpgrade run = upgradeThroughTheDialog(image, 60000, [](View&) {});
  const auto replies = attack.finish();
  std::vector<std::string> shown;
  for (const auto& [text, ms] : run.at) shown.push_back(text);
  EXPECT_TRUE(run.finished);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.front(), "File transfer completed");
  EXPECT_EQ(shown.back(), "Programming... Done");
  EXPECT_TRUE(m_ui->boxes().empty()) << m_ui->boxes()[0].text;
  EXPECT_EQ(attack.sent(), 3);
  ASSERT_EQ(replies.size(), 3u);
  const Bytes fileNotFound{0,   5,   0,   1,   'F', 'i', 'l', 'e', ' ', 'n',
                           'o', 't', ' ', 'f', 'o', 'u', 'n', 'd', 0};
  for (const auto& r : replies) EXPECT_EQ(Bytes(r.begin(), r.end()), fileNotFound);
}

TEST_F(UpgradeE2e, BadProductImageEndsWithBadProductIdAndFinish) {
  startGateway({"--program-ms", "1500"});
  const fs::path image = makeImage("bad.bin", {"--size", "1500", "--bad-product"});
  enterPc();
  auto* dlg = new CUpgradeFwDlg("192.168.0.1");
  View v(dlg);
  dlg->show();
  choose(v, image);
  v.start()->click();
  ASSERT_TRUE(spin([&] { return v.cancel()->isEnabled(); }, 15000));
  EXPECT_EQ(v.shown, (std::vector<std::string>{"File transfer completed", "Bad Product ID"}));
  EXPECT_EQ(v.cancel()->text(), "Finish");
  EXPECT_FALSE(v.start()->isEnabled());
  EXPECT_EQ(v.progress()->value(), 200);
  EXPECT_TRUE(m_ui->boxes().empty());
  EXPECT_EQ(std::uint16_t(Glb_RxBuf[0] | Glb_RxBuf[1] << 8), 0);  // the word was taken
  delete dlg;
}

TEST_F(UpgradeE2e, GatewayThatNeverRequestsGivesNoResponseAfterFiveSeconds) {
  // Nothing runs on gw1 but a socket that hears the upgrade request.
  const int gw = m_lan->udpSocket("gw1", 777);
  ASSERT_GE(gw, 0);
  const fs::path file = m_dir / "f.bin";
  writeFile(file, Bytes(100, 1));
  enterPc();
  plat::useVirtualClock(true, 20);
  const int starts = plat::net::startupCount();
  {
    CUpgradeFwDlg dlg("192.168.0.1");
    View v(&dlg);
    dlg.show();
    EXPECT_TRUE(v.defaultFile()->isChecked());
    EXPECT_FALSE(v.specifyFile()->isChecked());
    EXPECT_EQ(v.path()->text(), "c:\\FIRMWARE.BIN");
    EXPECT_FALSE(port69Free());  // the request socket holds it
    choose(v, file);
    const plat::Millis t0 = plat::nowMs();
    v.start()->click();
    ASSERT_TRUE(spin([&] { return !m_ui->boxes().empty(); }, 20000));
    const plat::Millis waited = plat::nowMs() - t0;
    EXPECT_GE(waited, 5000);
    EXPECT_LT(waited, 6000);
    const auto boxes = m_ui->boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "TFTP Client has no response!");
    EXPECT_EQ(boxes[0].caption, "Client Error");
    EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
    EXPECT_EQ(boxes[0].owner, static_cast<plat::HWND>(&dlg));
    ASSERT_TRUE(spin([&] { return !dlg.workerRunning(); }, 2000));
    EXPECT_TRUE(v.start()->isEnabled());
    EXPECT_TRUE(v.cancel()->isEnabled());
    EXPECT_EQ(v.cancel()->text(), "Cancel");

    // The upgrade request as the gateway heard it: header for gw1, PC address, path.
    const std::string p = file.string();
    Bytes want = hex("7E FF E1 88 00 50 BA 00 00 01 0A 00  C0 A8 00 C8");
    want.push_back(static_cast<std::uint8_t>(p.size()));
    want.push_back(0);
    want.insert(want.end(), p.begin(), p.end());
    auto heard = drain(gw);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], want);

    // Start again begins afresh: a new request, a new wait, the same ending.
    m_ui->clear();
    v.start()->click();
    EXPECT_FALSE(v.start()->isEnabled());
    ASSERT_TRUE(spin([&] { return !m_ui->boxes().empty(); }, 20000));
    EXPECT_EQ(m_ui->boxes()[0].text, "TFTP Client has no response!");
    heard = drain(gw);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0], want);
  }
  EXPECT_TRUE(port69Free());
  EXPECT_EQ(plat::net::startupCount(), starts);
  ::close(gw);
}

TEST_F(UpgradeE2e, StartRefusesAnInaccessibleFile) {
  enterPc();
  CUpgradeFwDlg dlg("192.168.0.1");
  View v(&dlg);
  v.start()->click();  // the default path does not exist here
  const auto boxes = m_ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can not access c:\\FIRMWARE.BIN");
  EXPECT_EQ(boxes[0].caption, "File Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
  EXPECT_TRUE(v.start()->isEnabled());
  EXPECT_TRUE(v.cancel()->isEnabled());
  EXPECT_FALSE(dlg.workerRunning());
}

TEST_F(UpgradeE2e, ChosenPathOfAtMost127Characters) {
  enterPc();
  CUpgradeFwDlg dlg("192.168.0.1");
  View v(&dlg);
  const std::string ok127 = "/" + std::string(122, 'a') + ".bin";
  ASSERT_EQ(ok127.size(), 127u);
  choose(v, ok127);
  EXPECT_TRUE(v.specifyFile()->isChecked());
  EXPECT_TRUE(m_ui->boxes().empty());
  ASSERT_EQ(m_ui->fileDialogs().size(), 1u);
  EXPECT_EQ(m_ui->fileDialogs()[0].filter, "BIN Files(*.bin)|*.bin||");
  EXPECT_FALSE(m_ui->fileDialogs()[0].save);

  m_ui->answerFileDialog("/" + std::string(123, 'b') + ".bin");  // 128
  v.specifyFile()->click();
  ASSERT_EQ(m_ui->boxes().size(), 1u);
  EXPECT_EQ(m_ui->boxes()[0].text, "Full path with file name is too long(<=127)");
  EXPECT_EQ(m_ui->boxes()[0].caption, "Path too Long");
  EXPECT_TRUE(v.defaultFile()->isChecked());
  EXPECT_FALSE(v.specifyFile()->isChecked());
  EXPECT_EQ(v.path()->text().toStdString(), ok127);

  v.specifyFile()->click();  // cancelled
  EXPECT_TRUE(v.defaultFile()->isChecked());
  EXPECT_EQ(v.path()->text().toStdString(), ok127);
  v.defaultFile()->click();
  EXPECT_EQ(v.path()->text(), "c:\\FIRMWARE.BIN");
}

TEST_F(UpgradeE2e, GatewayThatNeverComesBackEndsAfter200CyclesWithFinish) {
  // Programming takes far longer than the 200 one-second cycles of the virtual clock.
  startGateway({"--program-ms", "600000"});
  const fs::path image = makeImage("slow.bin", {"--size", "700"});
  enterPc();
  plat::useVirtualClock(true, 30);
  CUpgradeFwDlg dlg("192.168.0.1");
  View v(&dlg);
  dlg.show();
  choose(v, image);
  v.start()->click();
  ASSERT_TRUE(spin([&] { return v.saw("Programming is processing"); }, 10000));
  const plat::Millis t0 = plat::nowMs();
  ASSERT_TRUE(spin([&] { return !m_ui->boxes().empty(); }, 60000));
  const plat::Millis took = plat::nowMs() - t0;
  EXPECT_GE(took, 195 * 1000);
  EXPECT_LT(took, 215 * 1000);
  const auto boxes = m_ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "TFTP Client has no response!");
  EXPECT_EQ(boxes[0].caption, "Client Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
  ASSERT_TRUE(spin([&] { return !dlg.workerRunning(); }, 2000));
  EXPECT_EQ(v.cancel()->text(), "Finish");
  EXPECT_TRUE(v.cancel()->isEnabled());
  EXPECT_FALSE(v.start()->isEnabled());
  EXPECT_EQ(v.progress()->maximum(), 200);
  EXPECT_EQ(v.progress()->value(), 200);
}

TEST_F(UpgradeE2e, StalledTransferEndsWithRetryTimeout) {
  startGateway({"--fault", "tftp-stall=2"});
  const fs::path image = makeImage("stall.bin", {"--size", "3000"});
  enterPc();
  plat::useVirtualClock(true, 30);
  CUpgradeFwDlg dlg("192.168.0.1");
  View v(&dlg);
  dlg.show();
  choose(v, image);
  v.start()->click();
  // From the first block sent (the bar shows it only at its next paint, on Qt's real clock).
  ASSERT_TRUE(spin([&] { return dlg.engine().blockCounter() >= 1; }, 8000));
  const plat::Millis t0 = plat::nowMs();
  ASSERT_TRUE(spin([&] { return !m_ui->boxes().empty(); }, 20000));
  const plat::Millis took = plat::nowMs() - t0;
  EXPECT_GE(took, 6000);  // six resends a second apart, then the give-up
  EXPECT_LE(took, 7100);
  const auto boxes = m_ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Send Data Retry Timeout");
  EXPECT_EQ(boxes[0].caption, "Retry Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
  EXPECT_FALSE(plat::timerActive(&dlg, TIMER_TFTP));
  EXPECT_FALSE(v.start()->isEnabled());
  EXPECT_TRUE(v.cancel()->isEnabled());
  EXPECT_EQ(m_ui->waitCursorDepth(), 0);
}

TEST_F(UpgradeE2e, GatewayErrorPacketShowsTftpErrorAndClosesTheDataSocket) {
  startGateway({"--fault", "tftp-error=2"});
  const fs::path image = makeImage("err.bin", {"--size", "3000"});
  enterPc();
  CUpgradeFwDlg dlg("192.168.0.1");
  View v(&dlg);
  dlg.show();
  choose(v, image);
  v.start()->click();
  ASSERT_TRUE(spin([&] { return !m_ui->boxes().empty(); }, 8000));
  const auto boxes = m_ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "TFTP error");
  EXPECT_EQ(boxes[0].caption, "Socket Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
  EXPECT_EQ(dlg.dataSocket(), 0u);
  EXPECT_TRUE(dlg.workerRunning());  // an error packet does not stop the worker
  EXPECT_FALSE(v.cancel()->isEnabled());
}

TEST_F(UpgradeE2e, ClosingDuringATransferFreesPort69) {
  // The gateway hangs after block 2: the transfer stays under way.
  startGateway({"--fault", "tftp-stall=3"});
  const fs::path image = makeImage("big.bin", {"--size", "6000"});
  enterPc();
  const int starts = plat::net::startupCount();
  {
    CUpgradeFwDlg dlg("192.168.0.1");
    View v(&dlg);
    dlg.show();
    choose(v, image);
    v.start()->click();
    ASSERT_TRUE(spin([&] { return v.progress()->value() >= 2; }, 8000));
    EXPECT_NE(dlg.dataSocket(), 0u);
    EXPECT_TRUE(dlg.workerRunning());
    EXPECT_TRUE(dlg.engine().fileOpen());
    dlg.reject();  // the close box
    EXPECT_FALSE(dlg.workerRunning());
    EXPECT_EQ(dlg.requestSocket(), 0u);
    EXPECT_EQ(dlg.dataSocket(), 0u);
    EXPECT_FALSE(dlg.engine().fileOpen());
    EXPECT_TRUE(port69Free());
    EXPECT_EQ(plat::net::startupCount(), starts);
    EXPECT_FALSE(plat::timerActive(&dlg, TIMER_TFTP));
  }
  EXPECT_TRUE(m_ui->boxes().empty());
}

TEST_F(UpgradeE2e, RealTftpClientsFetchFilesByteExactly) {
  // tftp-hpa asks plainly; curl asks with options (tsize, blksize), which the server ignores:
  // its answer is DATA 1 of 512 bytes, and the client carries on without an option ack.
  struct Client {
    const char* name;
    const char* program;
    std::function<std::vector<std::string>(const std::string& src, const std::string& out)> argv;
  } clients[] = {
      {"tftp-hpa", "/usr/bin/tftp",
       [](const std::string& src, const std::string& out) {
         return std::vector<std::string>{"/usr/bin/tftp", "-m", "binary", "192.168.0.200", "-c",
                                         "get",           src,  out};
       }},
      {"curl", "/usr/bin/curl",
       [](const std::string& src, const std::string& out) {
         // The second slash keeps the name absolute: curl drops the first one.
         return std::vector<std::string>{"/usr/bin/curl",
                                         "-s",
                                         "-S",
                                         "--max-time",
                                         "15",
                                         "-o",
                                         out,
                                         "tftp://192.168.0.200/" + src};
       }},
  };
  enterPc();
  int served = 0;
  for (const Client& c : clients) {
    if (access(c.program, X_OK) != 0) continue;
    for (std::size_t size : {std::size_t{0}, std::size_t{1024}, std::size_t{100 * 1024}}) {
      SCOPED_TRACE(std::string(c.name) + ", size " + std::to_string(size));
      Bytes content(size);
      for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 31 + i / 7);
      const std::string tag = std::string(c.name) + std::to_string(size);
      const fs::path src = m_dir / ("src-" + tag + ".bin");
      const fs::path out = m_dir / ("out-" + tag + ".bin");
      writeFile(src, content);
      m_ui->clear();
      CUpgradeFwDlg dlg("192.168.0.1");  // the client runs on gw1
      View v(&dlg);
      choose(v, src);
      v.start()->click();
      const pid_t pid =
          m_lan->spawn("gw1", c.argv(src.string(), out.string()), (m_dir / "client.log").string());
      ASSERT_GT(pid, 0);
      int rc = -1;
      spin(
          [&] {
            if (rc == -1) rc = m_lan->wait(pid, 0ms);  // reaped once; later calls say -1
            return rc != -1;
          },
          20000);
      EXPECT_EQ(rc, 0);
      ASSERT_TRUE(fs::exists(out));
      EXPECT_EQ(readFile(out), content);
      EXPECT_TRUE(spin(
          [&] { return dlg.engine().status() == 144 || v.saw("File transfer completed"); }, 3000));
      EXPECT_TRUE(m_ui->boxes().empty());
      ++served;
    }
  }
  if (served == 0) GTEST_SKIP() << "neither tftp-hpa's tftp nor curl is installed";
}

// Runs argv on gw1 while Qt's loop serves the dialog; the client's exit status.
int runClient(VirtualLan& lan, const std::vector<std::string>& argv, const fs::path& log,
              int limitMs = 20000) {
  const pid_t pid = lan.spawn("gw1", argv, log.string());
  if (pid <= 0) return -1;
  int rc = -1;
  spin(
      [&] {
        if (rc == -1) rc = lan.wait(pid, 0ms);  // reaped once; later calls say -1
        return rc != -1;
      },
      limitMs);
  if (rc == -1) lan.kill(pid, 9);
  return rc;
}

// The bar follows every block but is painted at most ten times a second: painting after every
// block once cost ten times the transfer. At the end it shows every block's step.
TEST_F(UpgradeE2e, TheBarIsPaintedAtMostTenTimesASecondAndShowsEveryStep) {
  if (access("/usr/bin/tftp", X_OK) != 0) GTEST_SKIP() << "tftp-hpa's tftp is not installed";
  enterPc();
  const std::size_t size = 4u << 20;  // 8193 blocks
  Bytes content(size);
  for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 509);
  const fs::path src = m_dir / "paint-src.bin";
  const fs::path out = m_dir / "paint-out.bin";
  writeFile(src, content);
  CUpgradeFwDlg dlg("192.168.0.1");
  View v(&dlg);
  dlg.show();
  ASSERT_TRUE(spin([&] { return v.progress()->isVisible(); }, 2000));
  struct PaintCounter : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
    int paints = 0;
  } counter;
  v.progress()->installEventFilter(&counter);
  choose(v, src);
  v.start()->click();
  const auto t0 = std::chrono::steady_clock::now();
  // 8193 lock-step round trips: 3 s on an idle machine, ten times that and more under load.
  ASSERT_EQ(runClient(*m_lan,
                      {"/usr/bin/tftp", "-m", "binary", "192.168.0.200", "-c", "get", src.string(),
                       out.string()},
                      m_dir / "client.log", 300000),
            0);
  ASSERT_EQ(readFile(out), content);
  // The last step is painted by itself, within a paint interval of the last ACK, which the
  // dialog may still be reading when the client has ended: waited for, not timed.
  const int steps = static_cast<int>(size / 512 + 1);  // one step per block
  EXPECT_TRUE(spin([&] { return v.progress()->value() == steps; }, 10000)) << v.progress()->value();
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
          .count();
  EXPECT_GT(counter.paints, 0);
  EXPECT_LE(counter.paints, ms / 100 + 3) << ms << " ms";
  EXPECT_EQ(v.progress()->maximum(), static_cast<int>(size / 512 + 2));
}

// The first datagram of each kind to the gateway "would block": the dispatcher then reports
// the data socket writable, as the sockets layer does, and the engine must send it there.
TEST_F(UpgradeE2e, WouldBlockFirstBlockAndAck0GoOutOnTheDataSocketsWriteNotification) {
  if (access("/usr/bin/tftp", X_OK) != 0) GTEST_SKIP() << "tftp-hpa's tftp is not installed";
  enterPc();
  const std::uint32_t gw = VirtualLan::addressN("gw1");
  for (bool write : {false, true}) {
    SCOPED_TRACE(write ? "write request, ACK 0" : "read request, DATA 1");
    const Bytes content = [] {
      Bytes b(1300);
      for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 13 + 5);
      return b;
    }();
    const fs::path src = m_dir / (write ? "w.bin" : "r.bin");
    const fs::path out = m_dir / (write ? "w-local.bin" : "r-out.bin");
    writeFile(src, content);
    if (write) writeFile(out, content);
    std::atomic<int> blocked{0};
    plat::net::FaultHooks hooks;
    hooks.send = [&](plat::SOCKET, const void* d, int len, std::uint32_t addr,
                     std::uint16_t) -> std::optional<int> {
      const auto* b = static_cast<const std::uint8_t*>(d);
      const bool first =
          len >= 4 && addr == gw && b[2] == 0 && b[3] == (write ? 0 : 1) && b[1] == (write ? 4 : 3);
      if (!first || blocked.exchange(1) != 0) return std::nullopt;
      plat::net::setLastError(plat::net::WSAEWOULDBLOCK);
      return -1;
    };
    plat::net::setFaultHooks(hooks);
    m_ui->clear();
    {
      CUpgradeFwDlg dlg("192.168.0.1");
      View v(&dlg);
      choose(v, src);
      v.start()->click();
      std::vector<std::string> argv{"/usr/bin/tftp", "-m", "binary", "192.168.0.200", "-c"};
      if (write) {
        argv.insert(argv.end(), {"put", out.string(), src.string()});
      } else {
        argv.insert(argv.end(), {"get", src.string(), out.string()});
      }
      // What reaches the PC from the client (the capture sees a host's incoming datagrams).
      vtest::UdpCapture onClient(*m_lan, "pc");
      ASSERT_TRUE(onClient.ok());
      EXPECT_EQ(runClient(*m_lan, argv, m_dir / "client.log", 30000), 0);
      // At once, not after the client's own request retries: it asked only once.
      int requests = 0;
      for (const vtest::UdpDatagram& d : onClient.drain(std::chrono::milliseconds(200)))
        if (d.src == gw && d.dstPort == 69 && d.payload.size() >= 2 && d.payload[0] == 0 &&
            d.payload[1] == (write ? 2 : 1))
          ++requests;
      EXPECT_EQ(requests, 1);
      EXPECT_EQ(blocked.load(), 1);
      if (!write) {
        EXPECT_EQ(readFile(out), content);
        EXPECT_TRUE(spin([&] { return v.saw("File transfer completed"); }, 3000));
      }
      EXPECT_EQ(readFile(src), content);  // an upload keeps nothing
      EXPECT_TRUE(m_ui->boxes().empty());
    }
    plat::net::clearFaultHooks();
  }
}

// Fetches through each real client, with the sender checks in place.
TEST_F(UpgradeE2e, AtftpFetchesFilesByteExactly) {
  if (access("/usr/bin/atftp", X_OK) != 0) GTEST_SKIP() << "atftp is not installed";
  enterPc();
  for (std::size_t size : {std::size_t{0}, std::size_t{512}, std::size_t{70 * 1024 + 3}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    Bytes content(size);
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 29 + i / 5);
    const fs::path src = m_dir / ("a" + std::to_string(size) + ".bin");
    const fs::path out = m_dir / ("a" + std::to_string(size) + ".out");
    writeFile(src, content);
    m_ui->clear();
    CUpgradeFwDlg dlg("192.168.0.1");
    View v(&dlg);
    choose(v, src);
    v.start()->click();
    EXPECT_EQ(runClient(*m_lan,
                        {"/usr/bin/atftp", "--get", "-r", src.string(), "-l", out.string(),
                         "192.168.0.200"},
                        m_dir / "client.log"),
              0);
    EXPECT_EQ(readFile(out), content);
    EXPECT_TRUE(spin([&] { return v.saw("File transfer completed"); }, 3000));
    EXPECT_TRUE(m_ui->boxes().empty());
  }
}

// Sends `count` read requests for names that are not served, each from a new port of `host`,
// one every `gapUs`, from a thread of its own, and sets `sent` when all are out; returns the
// ERROR packets that came back.
// answerWaitMs: how long each request's socket waits for an answer before it is closed.
std::vector<Bytes> floodRequests(VirtualLan& lan, const std::string& host, int count, int gapUs,
                                 int answerWaitMs, std::atomic<bool>& sent) {
  std::vector<Bytes> answers;
  std::thread t([&] {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(69);
    to.sin_addr.s_addr = VirtualLan::addressN("pc");
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
      const int fd = lan.udpSocket(host, 0, false);
      if (fd < 0) break;
      const std::string name = "/nope-" + std::to_string(i);
      Bytes d{0, 1};
      d.insert(d.end(), name.begin(), name.end());
      d.push_back(0);
      for (char c : std::string("octet")) d.push_back(static_cast<std::uint8_t>(c));
      d.push_back(0);
      ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      fds.push_back(fd);
      if (fds.size() >= 64) {  // keep descriptors few: collect answers, close
        for (int f : fds) {
          pollfd p{f, POLLIN, 0};
          std::uint8_t buf[600];
          if (::poll(&p, 1, answerWaitMs) > 0) {
            const ssize_t n = ::recv(f, buf, sizeof buf, 0);
            if (n > 0) answers.emplace_back(buf, buf + n);
          }
          ::close(f);
        }
        fds.clear();
      }
      std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
    }
    for (int f : fds) {
      pollfd p{f, POLLIN, 0};
      std::uint8_t buf[600];
      if (::poll(&p, 1, answerWaitMs) > 0) {
        const ssize_t n = ::recv(f, buf, sizeof buf, 0);
        if (n > 0) answers.emplace_back(buf, buf + n);
      }
      ::close(f);
    }
    sent.store(true);
  });
  spin([&] { return sent.load(); }, 60000);
  t.join();
  return answers;
}

// With the dialog merely open, a flood of bad read requests: from the gateway's own address each
// is a failure of the table, shown once while its box is up (real Qt boxes, whose nested loops
// keep delivering notifications); from a stranger each is refused with ERROR 5 and shows
// nothing. The dialog stays alive and responsive.
TEST_F(UpgradeE2e, FloodOfBadRequestsNeverStacksBoxes) {
  m_lan.reset();
  m_lan = std::make_unique<VirtualLan>(2);  // gw2 plays the stranger
  ASSERT_TRUE(m_lan->ok()) << m_lan->error();
  enterPc();
  plat::qt::QtUi qtUi;
  plat::setUi(&qtUi);
  int most = 0;
  auto boxesUp = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(w) && w->isVisible()) ++n;
    return n;
  };
  // Runs inside the boxes' nested loops too: counts them, and once the flood is over closes the
  // box, as the operator would.
  std::atomic<bool> floodOver{false}, strangerOver{false};
  QElapsedTimer quiet;
  std::vector<std::pair<std::string, std::string>> closed;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    most = std::max(most, boxesUp());
    if (!floodOver.load()) return;
    if (!quiet.isValid()) quiet.start();
    if (quiet.elapsed() < 300) return;  // the last requests still wait in the socket
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) {
        closed.push_back({b->windowTitle().toStdString(), b->text().toStdString()});
        b->accept();
      }
  });
  watch.start(1);
  {
    CUpgradeFwDlg dlg("192.168.0.1");
    View v(&dlg);
    dlg.show();

    const std::vector<Bytes> strangerAnswers =
        floodRequests(*m_lan, "gw2", 500, 300, 20, strangerOver);
    EXPECT_EQ(most, 0);
    EXPECT_EQ(boxesUp(), 0);
    EXPECT_EQ(FW_Client_Ack, 0);
    const Bytes unknownTid{0,   5,   0,   5,   'U', 'n', 'k', 'n', 'o', 'w', 'n', ' ',
                           't', 'r', 'a', 'n', 's', 'f', 'e', 'r', ' ', 'I', 'D', 0};
    ASSERT_GE(strangerAnswers.size(), 400u);
    for (const Bytes& a : strangerAnswers) EXPECT_EQ(a, unknownTid);

    floodRequests(*m_lan, "gw1", 3000, 300, 0, floodOver);
    // The box closes after 300 ms of quiet; on a loaded machine the dialog may still be reading
    // the flood's tail from its socket then, so wait for the count rather than for the clock.
    spin([&] { return !closed.empty() && boxesUp() == 0 && dlg.engine().unshownFailures() > 2500; },
         5000);
    EXPECT_EQ(most, 1);
    EXPECT_EQ(boxesUp(), 0);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0],
              std::make_pair(std::string("File Error"), std::string("Can not access /nope-0")));
    EXPECT_GT(dlg.engine().unshownFailures(), 2500);  // counted, not shown

    // Alive and responsive: its controls still answer.
    v.defaultFile()->click();
    EXPECT_EQ(v.path()->text(), "c:\\FIRMWARE.BIN");
    EXPECT_TRUE(v.start()->isEnabled());
  }
  plat::setUi(&*m_ui);
}

// bench/tftp's upgrade timing: an image of VORNET_BENCH_UPGRADE_MIB MiB against gatewayd with
// 5 s of programming, from Start to the gateway's request, to the last block's ACK, and to the
// status texts as shown. Skipped in the suite; it prints the times and checks only that the
// upgrade went through.
TEST_F(UpgradeE2e, BenchUpgradeTiming) {
  const char* mib = std::getenv("VORNET_BENCH_UPGRADE_MIB");
  if (!mib) GTEST_SKIP() << "a measurement for bench/tftp: set VORNET_BENCH_UPGRADE_MIB";
  const std::size_t size = std::stoul(mib) << 20;
  startGateway({"--program-ms", "5000", "--max-image", std::to_string(size + (1 << 20))});
  const fs::path image =
      makeImage("big.bin", {"--version", "2.06", "--size", std::to_string(size)});
  enterPc();
  // The engine's state, looked at every millisecond from Start: when the request was first
  // seen, and when the block count last moved (the last block's ACK).
  QElapsedTimer clock;
  qint64 requestMs = -1, lastBlockMs = -1;
  int lastBlocks = 0;
  QTimer watch;
  watch.setTimerType(Qt::PreciseTimer);
  const ModalUpgrade run = upgradeThroughTheDialog(image, 300000, [&](View& v) {
    clock.start();
    CUpgradeFwDlg* dlg = v.dlg;
    QObject::connect(&watch, &QTimer::timeout, dlg, [&, dlg] {
      if (requestMs < 0 && dlg->engine().requestSeen()) requestMs = clock.elapsed();
      const int b = dlg->engine().blockCounter();
      if (b != lastBlocks) {
        lastBlocks = b;
        lastBlockMs = clock.elapsed();
      }
    });
    watch.start(1);
  });
  const auto& at = run.at;
  ASSERT_EQ(at.size(), 3u);
  EXPECT_EQ(at[0].first, "File transfer completed");
  EXPECT_EQ(at[2].first, "Programming... Done");
  ASSERT_GE(requestMs, 0);
  EXPECT_GT(lastBlocks, static_cast<int>(size / 512));
  std::printf(
      "upgrade %s MiB, from Start: request %.3f s, last block %.3f s, \"File transfer completed\" "
      "shown %.3f s, \"Programming... Done\" shown %.3f s\n",
      mib, requestMs / 1e3, lastBlockMs / 1e3, at[0].second / 1e3, at[2].second / 1e3);
}

}  // namespace
