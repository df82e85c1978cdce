// The windows on a LAN that a second PC and a second gateway share. Gateways answer by
// broadcast, so the PC hears the replies to the other PC's requests: gateway B's configuration,
// status word, user pages and session tables, and gateway A's answers to the other PC. The peer
// on gw2 broadcasts such replies while a window talks to gatewayd (gateway A on gw1); each test
// asserts on what the PC sent to A, the texts shown and the timers left running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/exchange/SetupExchange.h"
#include "firmware/CUpgradeFwDlg.h"
#include "link/Vornet_lib.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/QtEnvironment.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

[[maybe_unused]] auto* g_env =
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_e2e_sharedlan"));

const Bytes kMacA = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};  // gatewayd --index 1
const Bytes kMacB = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x02};  // the other PC's gateway

bool pumpUntil(const std::function<bool()>& done, int limitMs) {
  return vtest::pumpQtUntil(done, limitMs);
}

template <class T>
T* control(QWidget* root, int id) {
  return root->findChild<T*>(QString::number(id));
}

// ---- Replies the other PC's requests draw, written out from the wire tables -----------------

Bytes header(std::uint8_t code, const Bytes& mac) {
  Bytes b = {0x7E, 0xFF, 0xE1, 0x88};
  b.insert(b.end(), mac.begin(), mac.end());
  b.push_back(code);
  b.push_back(0);
  return b;
}
Bytes plus(Bytes b, const Bytes& tail) {
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}
Bytes statusReply(const Bytes& mac, std::uint8_t code) {
  return plus(header(0x8B, mac), {code, 0x00, 0x00, 0x00});
}
// First user page: index 0, one user (flags 0x0004, valid).
Bytes firstUserPage(const Bytes& mac) {
  Bytes rec(90, 0);
  rec[0] = 0x04;
  rec[2] = 0x63;  // 192.168.0.99, a little-endian number
  rec[4] = 0xA8;
  rec[5] = 0xC0;
  rec[63] = 1;
  return plus(plus(header(0x86, mac), {0x00, 0x00, 0x01, 0x00}), rec);
}
// A TCP table with one session.
Bytes sessionReply(const Bytes& mac) {
  return plus(header(0x8C, mac),
              {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xC0, 0xA8, 0x00, 0x0A, 0x50,
               0x00, 0x31, 0x75, 0xCB, 0x00, 0x71, 0x05, 0xBB, 0x01, 0x00, 0x11, 0x00});
}
// Gateway B's configuration: its own LAN MAC at record bytes 8..13, name "GW-B".
Bytes configReplyOfB() {
  Bytes r = header(0x82, kMacB);
  r.resize(520, 0);
  std::copy(kMacB.begin(), kMacB.end(), r.begin() + 20);
  const char name[] = "GW-B";
  std::memcpy(r.data() + 44, name, 4);
  return r;
}
Bytes discoveryReplyOfB() {
  Bytes r = header(0x81, kMacB);
  r.resize(98, 0);
  std::copy(kMacB.begin(), kMacB.end(), r.begin() + 20);
  std::memcpy(r.data() + 44, "GW-B", 4);
  const Bytes ip = {192, 168, 0, 2};
  std::copy(ip.begin(), ip.end(), r.begin() + 79);
  return r;
}

// The hand-played peer on gw2: broadcasts its datagrams from port 777 every `periodMs` until
// stopped (at most 60 s).
class Peer {
 public:
  Peer(int fd, std::vector<Bytes> datagrams, int periodMs)
      : m_fd(fd), m_datagrams(std::move(datagrams)) {
    m_thread = std::thread([this, periodMs] {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_port = htons(777);
      to.sin_addr.s_addr = INADDR_BROADCAST;
      const auto end = std::chrono::steady_clock::now() + 60s;
      while (!m_stop.load() && std::chrono::steady_clock::now() < end) {
        for (const Bytes& d : m_datagrams) {
          ::sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
          m_sent.fetch_add(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
      }
    });
  }
  ~Peer() { stop(); }
  void stop() {
    m_stop.store(true);
    if (m_thread.joinable()) m_thread.join();
  }
  int sent() const { return m_sent.load(); }

 private:
  int m_fd;
  std::vector<Bytes> m_datagrams;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_sent{0};
  std::thread m_thread;
};

// Every setup datagram the PC sends (they still go out).
class SendLog {
 public:
  SendLog() {
    plat::net::FaultHooks h;
    h.send = [this](plat::SOCKET, const void* data, int len, std::uint32_t,
                    std::uint16_t) -> std::optional<int> {
      std::lock_guard lock(m_mutex);
      const auto* p = static_cast<const std::uint8_t*>(data);
      m_sent.emplace_back(p, p + len);
      return std::nullopt;
    };
    plat::net::setFaultHooks(h);
  }
  ~SendLog() { plat::net::clearFaultHooks(); }
  std::vector<Bytes> sent() {
    std::lock_guard lock(m_mutex);
    return m_sent;
  }

 private:
  std::mutex m_mutex;
  std::vector<Bytes> m_sent;
};

class SharedLanE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    setenv("VORNET_HOST_ADDR", "192.168.0.200", 1);
    Del_deviceList();
    Remove_usrBrowseList();
    std::memset(&ThisDevice_mem, 0, sizeof ThisDevice_mem);
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kMacA.data(), 6);
    m_dir = m_tmp.path();
    m_lan = std::make_unique<VirtualLan>(2);
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    m_peerFd = m_lan->udpSocket("gw2", 777);
    ASSERT_GE(m_peerFd, 0);
  }
  void TearDown() override {
    if (m_entered) m_lan->leave();
    if (m_peerFd >= 0) ::close(m_peerFd);
    m_lan.reset();
  }
  void startGatewayA(std::vector<std::string> args) {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"), "--index", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = m_lan->spawn("gw1", argv, (m_dir / "gw1.log").string());
    ASSERT_TRUE(pid > 0 && vtest::waitForUdpPort(pid, 777)) << "gatewayd did not bind port 777";
  }
  void enterPc() {
    m_lan->enter("pc");
    m_entered = true;
  }

  vtest::ScopedUi m_ui;
  TempDir m_tmp{"vshared"};
  fs::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
  int m_peerFd = -1;
  bool m_entered = false;
};

// Requests to gateway A's MAC only, each a whole setup datagram of the command.
void expectOnlyRequestsToA(const std::vector<Bytes>& sent, std::uint8_t command, std::size_t size) {
  EXPECT_FALSE(sent.empty());
  for (const Bytes& d : sent) {
    ASSERT_EQ(d.size(), size);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 12), header(command, kMacA));
  }
}

// A window that reads a configuration as the main view does: CMD_GET_CONFIG to the selected
// gateway, the reply filed into devCfg_mem.
class ConfigReader : public plat::Window {
 public:
  ConfigReader() { m_x.open(); }
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
    if (msg == WM_SETUP_SOCKET) m_x.onNotification(wParam, lParam);
    return 0;
  }
  exchange::SetupExchange m_x{this};
};

// Configure on A while the other PC reads B's configuration: A's record stays in devCfg_mem,
// and Save writes A's record to A.
TEST_F(SharedLanE2e, ConfigurationReadKeepsTheSelectedGatewaysRecord) {
  startGatewayA({"--name", "GW-A"});
  Peer peer(m_peerFd, {configReplyOfB()}, 5);
  enterPc();
  SendLog log;
  ConfigReader reader;
  reader.m_x.state(exchange::CmdSlot::GetConfig) = 8;
  reader.m_x.sendCommand(CMD_GET_CONFIG, true);
  ASSERT_TRUE(
      pumpUntil([&] { return reader.m_x.state(exchange::CmdSlot::GetConfig) == -1; }, 10000));
  // B's replies keep coming after the read: counted, not timed, as a loaded machine stretches
  // the peer's period.
  const int before = peer.sent();
  EXPECT_TRUE(pumpUntil([&] { return peer.sent() >= before + 40; }, 20000)) << peer.sent();
  EXPECT_EQ(Bytes(devCfg_mem + 8, devCfg_mem + 14), kMacA);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(devCfg_mem) + 32, 4), "GW-A");
  reader.m_x.sendCommand(CMD_SET_CONFIG, true);
  const auto sent = log.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Bytes(sent[1].begin(), sent[1].begin() + 12), header(0x03, kMacA));
  EXPECT_EQ(Bytes(sent[1].begin() + 20, sent[1].begin() + 26), kMacA);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sent[1].data()) + 44, 4), "GW-A");
  reader.m_x.close();
}

// USER LIST while the other PC polls status words and session tables of B and of A: every
// re-send is the page request, and the lease clock is A's.
TEST_F(SharedLanE2e, UserListKeepsItsRequestAndItsClock) {
  // Replies later than the 200 ms timer: every page is asked for twice.
  startGatewayA(
      {"--users", "40", "--lease-clock", "5000", "--freeze-clock", "--fault", "delay=250"});
  Peer peer(
      m_peerFd,
      {statusReply(kMacB, 146), statusReply(kMacA, 0x10), sessionReply(kMacB), sessionReply(kMacA)},
      10);
  enterPc();
  SendLog log;
  CUserListDlg dlg;
  dlg.show();
  auto* summary = control<QLineEdit>(&dlg, 1123);
  ASSERT_TRUE(pumpUntil([&] { return !summary->text().isEmpty(); }, 10000));
  peer.stop();
  EXPECT_EQ(control<QTreeWidget>(&dlg, 1014)->topLevelItemCount(), 40);
  EXPECT_EQ(summary->text(), "Total 40 users, 30 active leases, Elapsed  1:23:20");
  const auto sent = log.sent();
  EXPECT_GE(sent.size(), 5u);  // the re-sends happened
  expectOnlyRequestsToA(sent, CMD_USER_LIST, 16);
  EXPECT_TRUE(m_ui->boxes().empty());
}

// Sessions List while the other PC lists the users of B and of A: the dialog pages nobody.
TEST_F(SharedLanE2e, SessionListStartsNoPagingForAStrangersUserPage) {
  startGatewayA({});
  Peer peer(m_peerFd, {firstUserPage(kMacB), firstUserPage(kMacA)}, 20);
  enterPc();
  SendLog log;
  CSessionListDlg dlg;
  dlg.show();
  auto* summary = control<QLineEdit>(&dlg, 1123);
  ASSERT_TRUE(pumpUntil([&] { return !summary->text().isEmpty(); }, 3000));
  pumpUntil([] { return false; }, 500);
  peer.stop();
  EXPECT_FALSE(plat::timerActive(&dlg, TIMER_USER_PAGE));
  EXPECT_EQ(summary->text(), "Active >> TCP:0 UDP:0  (Maximum >> TCP:128 UDP:64)");
  EXPECT_EQ(log.sent().size(), 2u);  // the TCP and the UDP request, nothing else
  expectOnlyRequestsToA(log.sent(), CMD_SESSION_LIST, 16);
  EXPECT_EQ(usrBrowseList_Count(), 0);
}

// An upgrade while the other PC polls B's status, lists users of B and of A, and discovers B:
// the dialog waits for A to come back, and pages nobody.
TEST_F(SharedLanE2e, UpgradeEndsOnlyWhenTheUpgradedGatewayIsBack) {
  startGatewayA({"--program-ms", "6000"});
  const fs::path image = m_dir / "good.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw1",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000"},
                       nullptr, 10s, &err),
            0)
      << err;
  Peer peer(
      m_peerFd,
      {statusReply(kMacB, 146), firstUserPage(kMacB), firstUserPage(kMacA), discoveryReplyOfB()},
      50);
  enterPc();
  SendLog log;
  auto* dlg = new CUpgradeFwDlg("192.168.0.1");
  std::vector<std::pair<std::string, qint64>> shown;
  QElapsedTimer clock;
  clock.start();
  auto* status = control<QLineEdit>(dlg, 1005);
  QObject::connect(status, &QLineEdit::textChanged, dlg, [&](const QString& t) {
    shown.push_back({t.toStdString(), clock.elapsed()});
  });
  dlg->show();
  m_ui->answerFileDialog(image.string());
  control<QRadioButton>(dlg, 1038)->click();
  control<QPushButton>(dlg, 1043)->click();
  auto* finish = control<QPushButton>(dlg, 1044);
  ASSERT_TRUE(pumpUntil([&] { return finish->isEnabled(); }, 30000));
  peer.stop();
  EXPECT_EQ(finish->text(), "Finish");
  std::vector<std::string> texts;
  for (const auto& s : shown) texts.push_back(s.first);
  ASSERT_EQ(texts, (std::vector<std::string>{"File transfer completed", "Programming is processing",
                                             "Programming... Done"}));
  // A programs for 6 s after the transfer; the worker waits 2 s before it polls, so B's
  // status would end it about 2 s after the transfer. The margin on both sides leaves room for
  // a slow (sanitized, loaded) run, where the first text is shown late.
  EXPECT_GE(shown[2].second - shown[0].second, 4500);
  const Bytes magic = {0x7E, 0xFF, 0xE1, 0x88};
  int setupSent = 0;
  for (const Bytes& d : log.sent()) {
    if (d.size() < 12 || Bytes(d.begin(), d.begin() + 4) != magic) continue;  // TFTP
    ++setupSent;
    EXPECT_NE(d[10], CMD_USER_LIST) << "a user-list request went out";
    EXPECT_EQ(Bytes(d.begin() + 4, d.begin() + 10), kMacA);
  }
  EXPECT_GE(setupSent, 3);  // the upgrade request and the polls
  EXPECT_FALSE(plat::timerActive(dlg, TIMER_USER_PAGE));
  EXPECT_TRUE(m_ui->boxes().empty());
  delete dlg;
}

}  // namespace
