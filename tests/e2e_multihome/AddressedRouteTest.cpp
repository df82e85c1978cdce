// A request addressed to one gateway leaves only through the interface that gateway answered
// on: on a PC with two and with three interfaces, a listener on each LAN records every setup
// datagram it hears, while vornet and setup's main window address each gateway in turn. Nothing
// addressed to a gateway, and none of its password bytes, may reach another LAN.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "config/Configuration.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "monitors/CWanIpDlg.h"
#include "pages/CLoginDlg.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Profile.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/AppHarness.h"
#include "tests/support/qt/ViewDriver.h"
#include "widgets/Controls.h"
#include "widgets/PropertySheet.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every setup datagram (magic 7E FF E1 88) heard on port 777 of one host.
class Listener {
 public:
  Listener(VirtualLan& lan, const std::string& host) : m_fd(lan.udpSocket(host, 777)) {
    m_thread = std::thread([this] {
      std::uint8_t buf[1600];
      while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 12 || buf[0] != 0x7E || buf[1] != 0xFF || buf[2] != 0xE1 || buf[3] != 0x88)
          continue;
        std::lock_guard lock(m_mutex);
        m_heard.emplace_back(buf, buf + n);
      }
    });
  }
  ~Listener() {
    m_stop = true;
    m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok() const { return m_fd >= 0; }
  // The requests (reply bit clear) addressed to mac.
  std::vector<Bytes> addressedTo(const Bytes& mac) {
    std::lock_guard lock(m_mutex);
    std::vector<Bytes> out;
    for (const Bytes& d : m_heard)
      if (!(d[10] & 0x80) && Bytes(d.begin() + 4, d.begin() + 10) == mac) out.push_back(d);
    return out;
  }
  // The datagrams that carry `text` anywhere.
  int carrying(const std::string& text) {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Bytes& d : m_heard)
      if (std::search(d.begin(), d.end(), text.begin(), text.end()) != d.end()) ++n;
    return n;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_heard.clear();
  }

 private:
  int m_fd;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Bytes> m_heard;
  std::thread m_thread;
};

bool hasCode(const std::vector<Bytes>& ds, std::uint8_t code) {
  for (const Bytes& d : ds)
    if (d[10] == code) return true;
  return false;
}

// Two hosts per LAN: gatewayd on the odd one (gw1, gw3, gw5), a listener on the even one.
struct Gateway {
  int index;
  std::string ip;
  Bytes mac;
  std::string password;  // its setup password (in its record and every discovery reply)
};

class AddressedRoute : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_dir = m_tmp.path();
    const int lans = GetParam();
    if (lans == 3)
      m_lan = std::make_unique<VirtualLan>(VirtualLan::ThreeLans{2, 2, 2, true});
    else
      m_lan = std::make_unique<VirtualLan>(VirtualLan::TwoLans{2, 2, true});
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    unsetenv("VORNET_HOST_ADDR");  // the library finds the interfaces itself
    setInterfaceChoice("");
    std::vector<pid_t> pids;
    for (int l = 0; l < lans; ++l) {
      const int k = 2 * l + 1;
      const std::string host = VirtualLan::gatewayHost(k);
      Gateway g{k, m_lan->hostAddress(host),
                Bytes{0x00, 0x50, 0xBA, 0x00, 0x00, static_cast<std::uint8_t>(k)},
                "Zq" + std::to_string(k) + "pw"};
      pids.push_back(m_lan->spawn(
          host,
          {VirtualLan::binary("gatewayd"), "--index", std::to_string(k), "--lan-ip", g.ip,
           "--password", g.password, "--restart-ms", "300", "--program-ms", "300", "--users", "3"},
          (m_dir / (host + ".log")).string()));
      m_gateways.push_back(g);
      m_listeners.push_back(std::make_unique<Listener>(*m_lan, VirtualLan::gatewayHost(k + 1)));
      ASSERT_TRUE(m_listeners.back()->ok());
    }
    for (pid_t pid : pids) ASSERT_TRUE(pid > 0 && vtest::waitForUdpPort(pid, 777));
  }
  void TearDown() override {
    m_listeners.clear();
    m_lan.reset();
    setInterfaceChoice("");
  }
  void clearListeners() {
    for (auto& l : m_listeners) l->clear();
  }
  // What reached a LAN other than gateway g's: requests addressed to it, and datagrams that
  // carry any of `secrets`; empty when nothing did.
  std::string leaks(std::size_t g, const std::vector<std::string>& secrets) {
    std::string out;
    for (std::size_t l = 0; l < m_listeners.size(); ++l) {
      if (l == g) continue;
      const auto foreign = m_listeners[l]->addressedTo(m_gateways[g].mac);
      if (!foreign.empty())
        out += std::to_string(foreign.size()) + " requests (first code " +
               std::to_string(foreign[0][10]) + ") on LAN " + std::to_string(l) + "; ";
      for (const std::string& s : secrets)
        if (int n = m_listeners[l]->carrying(s))
          out += std::to_string(n) + " datagrams with \"" + s + "\" on LAN " + std::to_string(l) +
                 "; ";
    }
    return out;
  }

  TempDir m_tmp{"vornet-route"};
  std::filesystem::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
  std::vector<Gateway> m_gateways;
  std::vector<std::unique_ptr<Listener>> m_listeners;  // one per LAN, in the LANs' order
};

std::string lanCount(const ::testing::TestParamInfo<int>& info) {
  return std::to_string(info.param) + "Interfaces";
}

TEST_P(AddressedRoute, EveryAddressedVornetCommandStaysOnItsGatewaysLan) {
  const std::filesystem::path image = m_dir / "fw.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw1",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000"},
                       nullptr, 10s, &err),
            0)
      << err;
  struct Case {
    std::vector<std::string> args;
    std::uint8_t code;  // the request that must reach the gateway's own LAN
  };
  const std::string cfg = (m_dir / "a.cfg").string();
  for (std::size_t g = 0; g < m_gateways.size(); ++g) {
    const std::string ip = m_gateways[g].ip;
    const std::vector<Case> cases = {
        {{"config", "get", "--ip", ip, "-o", cfg}, 0x02},
        {{"config", "set", "sys.device_alias=GW-" + std::to_string(g), "--ip", ip, "--yes",
          "--wait", "1"},
         0x03},
        {{"users", "--ip", ip}, 0x06},
        {{"sessions", "--ip", ip}, 0x0C},
        {{"wan", "--ip", ip}, 0x02},
        {{"reset", "--ip", ip, "--yes"}, 0x09},
        // The upgrade request itself is unicast to the gateway; its status polls are not.
        {{"upgrade", image.string(), "--ip", ip}, 0x0B},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(ip + ": " + c.args[0] + " " + c.args[1]);
      std::this_thread::sleep_for(400ms);  // a reset or write restarts the gateway
      clearListeners();
      std::vector<std::string> argv{VirtualLan::binary("vornet")};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      std::string out;
      err.clear();
      const int rc = m_lan->run("pc", argv, &out, 90s, &err);
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(rc, 0) << err;
      EXPECT_TRUE(hasCode(m_listeners[g]->addressedTo(m_gateways[g].mac), c.code)) << err;
      EXPECT_EQ(leaks(g, {m_gateways[g].password}), "");
    }
  }
}

// ---- setup's main window ----

Configuration& record() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

class AddressedRouteApp : public AddressedRoute {
 protected:
  void SetUp() override {
    AddressedRoute::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    plat::setProfilePath((m_dir / "win.ini").string());
    setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
    Cls_devices();
    Del_deviceList();
    ui().clear();
    // The restart waits on the virtual clock; the namespaces' gateways answer well within the
    // settle time.
    plat::useVirtualClock(true, 100);
  }
  void TearDown() override {
    m_login.reset();
    m_frame.reset();
    if (m_entered) m_lan->leave();
    m_entered = false;
    plat::useVirtualClock(false);
    plat::setProfilePath("");
    AddressedRoute::TearDown();
  }
  static plat::ScriptedUi& ui() { return apptest::QtEnvironment::ui(); }
  CTarnelView& view() { return *m_frame->view(); }
  DeviceListCtrl& list() { return *view().list(); }
  bool idle() {
    return !plat::timerActive(&view(), TIMER_DISCOVERY) && !view().rediscoveryRunning();
  }
  bool select(const std::string& ip) { return apptest::selectListed(view(), ip); }
  // Closes the modal dialog T once `ready` holds (or after 10 s).
  template <class T>
  void closeWhen(std::function<bool(T*)> ready, bool* seen) {
    auto* poll = new QTimer;
    auto limit = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, ready, seen, limit] {
      T* d = qobject_cast<T*>(QApplication::activeModalWidget());
      if (d && (ready(d) || ++*limit > 500)) {
        *seen = ready(d);
        poll->stop();
        poll->deleteLater();
        d->reject();
      }
    });
    poll->start(20);
  }

  // Answers every password prompt with m_password (the selected gateway's), all along.
  void answerLogins() {
    m_login = std::make_unique<QTimer>();
    QObject::connect(m_login.get(), &QTimer::timeout, [this] {
      if (auto* dlg = qobject_cast<CLoginDlg*>(QApplication::activeModalWidget())) {
        dlg->findChild<QLineEdit*>("1007")->setText(QString::fromStdString(m_password));
        ++m_prompts;
        dlg->accept();
      }
    });
    m_login->start(20);
  }

  std::unique_ptr<QTimer> m_login;
  std::string m_password;
  int m_prompts = 0;
  std::unique_ptr<CMainFrame> m_frame;
  bool m_entered = false;
};

TEST_P(AddressedRouteApp, EveryAddressedSetupRequestStaysOnItsGatewaysLan) {
  m_lan->enter("pc");
  m_entered = true;
  m_frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(view().OnInitialUpdate());
  answerLogins();
  const int n = static_cast<int>(m_gateways.size());
  ASSERT_TRUE(apptest::spinQt([&] { return idle() && list().itemCount() >= n; }, 10000));

  for (std::size_t g = 0; g < m_gateways.size(); ++g) {
    const Gateway& gw = m_gateways[g];
    SCOPED_TRACE(gw.ip);
    // Passwords of our own in the record that Save writes: the admin and PPPoE ones.
    const std::string admin = "Ad" + std::to_string(gw.index) + "min";
    const std::string pppoe = "PPPoE-secret-" + std::to_string(gw.index);
    const std::vector<std::string> secrets{gw.password, admin, pppoe};

    // ---- Configure: the read, then Save's 520-byte write ----
    ASSERT_TRUE(select(gw.ip));
    clearListeners();
    m_password = gw.password;
    int sheets = 0;
    apptest::onModal<ui::PropertySheet>(
        [&](ui::PropertySheet* sheet) {
          setText(record().sys.admin_password, admin.c_str());
          setText(record().PPPoE_Account.password, pppoe.c_str());
          EXPECT_TRUE(sheet->save());
        },
        &sheets);
    view().onCommand(32775);
    ASSERT_TRUE(apptest::spinQt([&] { return sheets == 1; }, 10000)) << m_prompts;
    apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000);
    ASSERT_TRUE(apptest::spinQt([&] { return idle(); }, 30000));
    std::this_thread::sleep_for(100ms);
    const auto writes = m_listeners[g]->addressedTo(gw.mac);
    EXPECT_TRUE(hasCode(writes, 0x02));
    EXPECT_TRUE(hasCode(writes, 0x03));
    EXPECT_GE(m_listeners[g]->carrying(pppoe), 1) << "the write reached its own LAN";
    EXPECT_EQ(leaks(g, secrets), "") << "Configure/Save";

    // ---- WAN settings, users, sessions ----
    struct Dialog {
      unsigned command;
      std::uint8_t code;
      std::function<void(bool*)> close;
    };
    const std::vector<Dialog> dialogs = {
        {32776, 0x02,
         [&](bool* seen) { closeWhen<CWanIpDlg>([](CWanIpDlg*) { return true; }, seen); }},
        {32791, 0x06,
         [&](bool* seen) {
           closeWhen<CUserListDlg>(
               [](CUserListDlg* d) { return !control<QLineEdit>(d, 1123)->text().isEmpty(); },
               seen);
         }},
        {32797, 0x0C,
         [&](bool* seen) {
           closeWhen<CSessionListDlg>(
               [](CSessionListDlg* d) { return !control<QLineEdit>(d, 1123)->text().isEmpty(); },
               seen);
         }},
    };
    for (const Dialog& d : dialogs) {
      SCOPED_TRACE(d.command);
      ASSERT_TRUE(select(gw.ip));
      clearListeners();
      bool filled = false;
      d.close(&filled);
      view().onCommand(d.command);
      // WAN settings open their dialog once the read is in, after onCommand has returned.
      apptest::spinQt([&] { return filled; }, 12000);
      apptest::spinQt([] { return QApplication::activeModalWidget() == nullptr; }, 12000);
      std::this_thread::sleep_for(100ms);
      EXPECT_TRUE(filled);
      EXPECT_TRUE(hasCode(m_listeners[g]->addressedTo(gw.mac), d.code));
      EXPECT_EQ(leaks(g, secrets), "");
    }

    // ---- Factory Reset ----
    ASSERT_TRUE(select(gw.ip));
    clearListeners();
    ui().answerNext(plat::Answer::Ok);
    view().onCommand(32779);
    apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000);
    ASSERT_TRUE(apptest::spinQt([&] { return idle(); }, 30000));
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(hasCode(m_listeners[g]->addressedTo(gw.mac), 0x09));
    EXPECT_EQ(leaks(g, secrets), "") << "Factory Reset";
  }
  for (const auto& b : ui().boxes())
    EXPECT_EQ(b.text, "You will lose setting of this device.") << b.caption;
}

// With --all, users and sessions ask every gateway at once (a process per gateway): each one's
// requests still leave only through the interface it answered on.
TEST_P(AddressedRoute, FleetReadsKeepEachGatewaysRequestsOnItsLan) {
  for (const auto& [verb, code] : {std::pair<std::string, std::uint8_t>{"users", 0x06},
                                   std::pair<std::string, std::uint8_t>{"sessions", 0x0C}}) {
    SCOPED_TRACE(verb);
    clearListeners();
    std::string out, err;
    const int rc = m_lan->run("pc", {VirtualLan::binary("vornet"), verb, "--all"}, &out, 90s, &err);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rc, 0) << err;
    for (std::size_t g = 0; g < m_gateways.size(); ++g) {
      EXPECT_TRUE(hasCode(m_listeners[g]->addressedTo(m_gateways[g].mac), code)) << err;
      EXPECT_EQ(leaks(g, {}), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lans, AddressedRoute, ::testing::Values(2, 3), lanCount);
INSTANTIATE_TEST_SUITE_P(Lans, AddressedRouteApp, ::testing::Values(2, 3), lanCount);

}  // namespace
