#pragma once
// A virtual LAN with gatewayd on gateway hosts 1..n and a listening peer on host n+1 that
// records every setup datagram (the PC's broadcasts and the gateways' answers), and the real
// frame and view opened inside the PC namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QToolBar>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "core/sequencer/CommandIds.h"
#include "link/Vornet_lib.h"
#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Profile.h"
#include "tests/support/Bytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/AppHarness.h"

namespace e2e {

using Bytes = std::vector<std::uint8_t>;

using vtest::hex;

struct Datagram {
  Bytes bytes;
  std::uint32_t from;      // network order
  plat::Millis virtualAt;  // plat::nowMs() when it was seen
  std::chrono::steady_clock::time_point at;
};

// Records what arrives at port 777 of one host; a thread of its own.
class Capture {
 public:
  explicit Capture(int fd) : m_fd(fd), m_thread([this] { run(); }) {}
  ~Capture() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  int fd() const { return m_fd; }
  std::vector<Datagram> all() const {
    std::lock_guard lock(m_mutex);
    return m_got;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_got.clear();
  }
  // Requests of one command (bit 7 clear) sent from the PC.
  std::vector<Datagram> requests(std::uint8_t command) const {
    std::vector<Datagram> out;
    for (auto& d : all())
      if (d.bytes.size() >= 12 && d.bytes[10] == command && d.from == VirtualLan::addressN("pc"))
        out.push_back(d);
    return out;
  }
  std::vector<Datagram> replies() const {
    std::vector<Datagram> out;
    for (auto& d : all())
      if (d.bytes.size() >= 12 && (d.bytes[10] & 0x80)) out.push_back(d);
    return out;
  }

 private:
  void run() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      Datagram d{Bytes(buf, buf + n), from.sin_addr.s_addr, plat::nowMs(),
                 std::chrono::steady_clock::now()};
      std::lock_guard lock(m_mutex);
      m_got.push_back(std::move(d));
    }
  }
  int m_fd;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<Datagram> m_got;
  std::thread m_thread;
};

class E2eApp : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_dir = m_tmp.path();
    plat::setProfilePath((m_dir / "win.ini").string());
    setenv("VORNET_HOST_ADDR", "192.168.0.200", 1);
    setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);  // the backups of writes
    Cls_devices();
    Del_deviceList();
    ui().clear();
  }
  void TearDown() override {
    closeView();
    m_capture.reset();
    m_lan.reset();
    plat::useVirtualClock(false);
    plat::setProfilePath("");
  }

  static plat::ScriptedUi& ui() { return apptest::QtEnvironment::ui(); }

  // One gatewayd per entry of `gateways` (its extra arguments), on hosts 1..n; the capture on
  // host n+1. Waits until every gateway answers a unicast discovery.
  void startLan(const std::vector<std::vector<std::string>>& gateways) {
    int n = static_cast<int>(gateways.size());
    m_lan = std::make_unique<VirtualLan>(n + 1);
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    int fd = m_lan->udpSocket(VirtualLan::gatewayHost(n + 1), 777);
    ASSERT_GE(fd, 0);
    m_capture = std::make_unique<Capture>(fd);
    for (int k = 1; k <= n; ++k) {
      std::vector<std::string> argv{VirtualLan::binary("gatewayd"), "--index", std::to_string(k)};
      argv.insert(argv.end(), gateways[k - 1].begin(), gateways[k - 1].end());
      ASSERT_GT(m_lan->spawn(VirtualLan::gatewayHost(k), argv,
                             (m_dir / ("gw" + std::to_string(k) + ".log")).string()),
                0);
    }
    std::vector<std::size_t> probes(n + 1, 0);
    for (int k = 1; k <= n; ++k) {
      bool up = false;
      for (int i = 0; i < 50 && !up; ++i) {
        probe(k);
        ++probes[k];
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        for (auto& d : m_capture->replies())
          if (d.from == VirtualLan::addressN(VirtualLan::gatewayHost(k))) up = true;
      }
      ASSERT_TRUE(up) << "gatewayd on gw" << k << " does not answer";
    }
    // A gateway with a reply delay still owes answers to the later probes; let them pass before
    // the view opens its socket, or they would reach the view ahead of its own discovery. (A
    // lossy gateway may never pay them all; the bound covers that.)
    auto owed = [&] {
      for (int k = 1; k <= n; ++k) {
        std::size_t got = 0;
        for (auto& d : m_capture->replies())
          if (d.from == VirtualLan::addressN(VirtualLan::gatewayHost(k))) ++got;
        if (got < probes[k]) return true;
      }
      return false;
    };
    for (int i = 0; i < 150 && owed(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    m_capture->clear();
  }

  // A unicast discovery from the capture host to gateway k (its answer is a broadcast).
  void probe(int k) {
    Bytes req = hex("7E FF E1 88 FF FF FF FF FF FF 01 00");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(777);
    to.sin_addr.s_addr = VirtualLan::addressN(VirtualLan::gatewayHost(k));
    ::sendto(m_capture->fd(), req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof to);
  }

  // The frame and view, their socket in the PC namespace; runs the view's initial update.
  void openView() {
    m_lan->enter("pc");
    m_entered = true;
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(view().OnInitialUpdate());
  }
  void closeView() {
    m_frame.reset();
    if (m_entered) m_lan->leave();
    m_entered = false;
  }

  CTarnelView& view() { return *m_frame->view(); }
  DeviceListCtrl& list() { return *view().list(); }
  bool discovering() { return plat::timerActive(&view(), TIMER_DISCOVERY); }
  // The list holds `n` gateways and no discovery runs.
  bool waitListed(int n, int limitMs = 8000) {
    return apptest::spinQt([&] { return !discovering() && list().itemCount() >= n; }, limitMs);
  }
  bool waitBoxes(std::size_t n, int limitMs = 8000) {
    return apptest::spinQt([&] { return ui().boxes().size() >= n; }, limitMs);
  }
  bool buttonEnabled(unsigned id) { return m_frame->toolAction(id)->isEnabled(); }
  // Device buttons that the toolbar shows, enabled or not.
  std::vector<bool> toolbarStates() {
    std::vector<bool> out;
    for (unsigned id : {32774u, 32775u, 32779u, 32776u}) out.push_back(buttonEnabled(id));
    return out;
  }

  TempDir m_tmp{"vornet-e2eapp"};
  std::filesystem::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
  std::unique_ptr<Capture> m_capture;
  std::unique_ptr<CMainFrame> m_frame;
  bool m_entered = false;
};

}  // namespace e2e
