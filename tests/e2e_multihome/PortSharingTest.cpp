// Port 777 on one PC: every setup window and vornet run binds it at once and hears its own
// answers; when a program that does not share it holds it, or the process may not bind it,
// every verb and the main window say why.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Profile.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/AppHarness.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, which the callers' size check or comparison
// then reports.
Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Starts both gateways in SetUp, so each test begins with one answering on either LAN and port 777
// of the PC still free. The gateways bind the same port number in namespaces of their own, which
// does not occupy the PC's.
class PortSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_dir = m_tmp.path();
    // One test runs the tool as user 65534 with an output path in this directory, so it is opened
    // to everyone.
    std::filesystem::permissions(m_dir, std::filesystem::perms::all);
    m_lan = std::make_unique<VirtualLan>(VirtualLan::TwoLans{1, 1, true});
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    unsetenv("VORNET_HOST_ADDR");
    setInterfaceChoice("");
    Cls_devices();
    Del_deviceList();
    plat::setProfilePath((m_dir / "win.ini").string());
    apptest::QtEnvironment::ui().clear();
    // The index becomes the last byte of the gateway's LAN MAC, by which the records are told
    // apart later. Waiting for the bind keeps a test from asking a gateway that is not listening
    // yet.
    for (auto [host, index, ip] :
         {std::tuple{"gw1", "1", "10.1.0.1"}, std::tuple{"gw2", "2", "192.168.7.2"}}) {
      const pid_t pid =
          m_lan->spawn(host, {VirtualLan::binary("gatewayd"), "--index", index, "--lan-ip", ip},
                       (m_dir / (std::string(host) + ".log")).string());
      ASSERT_TRUE(pid > 0 && vtest::waitForUdpPort(pid, 777)) << host << " did not bind 777";
    }
  }
  // The frame's sockets are closed before the namespace is left, and the LAN goes after both. Each
  // step also works when SetUp was skipped or stopped early.
  void TearDown() override {
    m_frame.reset();
    if (m_entered) m_lan->leave();
    m_lan.reset();
    plat::setProfilePath("");
    setInterfaceChoice("");
  }

  int vornet(std::vector<std::string> args, std::string* out, std::string* err) {
    args.insert(args.begin(), VirtualLan::binary("vornet"));
    return m_lan->run("pc", args, out, 60s, err);
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT; callers check the pid
  // themselves. On return the port is taken, so whatever is started next finds it held.
  pid_t holdPort(int port) {
    const pid_t p = m_lan->spawn("pc", {VirtualLan::binary("portholder"), std::to_string(port)});
    EXPECT_TRUE(p > 0 && vtest::waitForUdpPort(p, static_cast<std::uint16_t>(port)));
    return p;
  }
  // Built in gw1's namespace, so it does not matter whether a port of the PC is held at that
  // moment.
  std::filesystem::path image() {
    const auto p = m_dir / "fw.bin";
    std::string err;
    EXPECT_EQ(m_lan->run("gw1",
                         {VirtualLan::binary("gatewayd"), "--make-image", p.string(), "--version",
                          "2.05", "--size", "3000"},
                         nullptr, 10s, &err),
              0)
        << err;
    return p;
  }

  TempDir m_tmp{"vornet-port"};
  std::filesystem::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
  std::unique_ptr<CMainFrame> m_frame;
  bool m_entered = false;
};

// The record as gatewayd --index k keeps it: LAN MAC 00:50:BA:00:00:0k at offset 8, the
// LAN port's address at 67.
void expectRecordOf(const Bytes& rec, std::uint8_t k, const Bytes& lanIp) {
  // Fatal, because the ranges below reach up to byte 71: an empty vector from a file that was not
  // written must stop here and not be read past its end.
  ASSERT_EQ(rec.size(), 508u);
  EXPECT_EQ(Bytes(rec.begin() + 8, rec.begin() + 14), (Bytes{0x00, 0x50, 0xBA, 0x00, 0x00, k}));
  EXPECT_EQ(Bytes(rec.begin() + 67, rec.begin() + 71), lanIp);
}

TEST_F(PortSharing, TenVornetRunsAndAFindDeviceAtOnceEachHearTheirOwnAnswers) {
  // The records each gateway gives when asked alone.
  std::string out, err;
  ASSERT_EQ(
      vornet({"config", "get", "--ip", "10.1.0.1", "-o", (m_dir / "a.cfg").string()}, &out, &err),
      0)
      << err;
  ASSERT_EQ(vornet({"config", "get", "--ip", "192.168.7.2", "-o", (m_dir / "b.cfg").string()}, &out,
                   &err),
            0)
      << err;
  const Bytes a = readFile(m_dir / "a.cfg"), b = readFile(m_dir / "b.cfg");
  expectRecordOf(a, 1, {10, 1, 0, 1});
  expectRecordOf(b, 2, {192, 168, 7, 2});

  // Even runs ask the first gateway and odd runs the second, each writing a file of its own. They
  // are spawned without waiting, so that they compete for the same port.
  std::vector<pid_t> runs;
  for (int i = 0; i < 10; ++i) {
    const char* ip = i % 2 ? "192.168.7.2" : "10.1.0.1";
    runs.push_back(m_lan->spawn("pc",
                                {VirtualLan::binary("vornet"), "config", "get", "--ip", ip, "-o",
                                 (m_dir / ("r" + std::to_string(i) + ".cfg")).string()},
                                (m_dir / ("r" + std::to_string(i) + ".log")).string()));
    ASSERT_GT(runs.back(), 0);
  }
  // The main window's start-up discovery while they run.
  m_lan->enter("pc");
  m_entered = true;
  m_frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(m_frame->view()->OnInitialUpdate());
  CTarnelView& view = *m_frame->view();
  // EXPECT and not ASSERT, so that the ten runs are still waited for and checked if the window
  // fails.
  EXPECT_TRUE(apptest::spinQt(
      [&] { return !plat::timerActive(&view, TIMER_DISCOVERY) && view.list()->itemCount() >= 2; },
      8000));
  // The window shares the port with ten runs that are getting answers of their own; none of those
  // may add a row.
  EXPECT_EQ(view.list()->itemCount(), 2);
  EXPECT_TRUE(apptest::QtEnvironment::ui().boxes().empty());

  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(m_lan->wait(runs[static_cast<std::size_t>(i)], 30s), 0)
        << readText(m_dir / ("r" + std::to_string(i) + ".log"));
    // Compared byte for byte with the record fetched alone. A run that took an answer meant for
    // another would hold the wrong MAC and address: run 3 must equal b, run 4 must equal a.
    EXPECT_EQ(readFile(m_dir / ("r" + std::to_string(i) + ".cfg")), i % 2 ? b : a);
  }
}

// Each verb has to open port 777 before it can do anything, so all of them must end with exit code
// 3 and the same line naming the holder.
TEST_F(PortSharing, AHolderThatDoesNotShareStopsEveryVerbWithItsName) {
  const pid_t holder = holdPort(777);
  ASSERT_GT(holder, 0);
  const std::string held = "vornet: Port 777 is held by another program: portholder (pid " +
                           std::to_string(holder) + ")\n";
  const std::string fw = image().string();
  const std::vector<std::vector<std::string>> verbs = {
      {"discover"},
      {"users", "--ip", "10.1.0.1"},
      {"config", "get", "--ip", "10.1.0.1", "-o", (m_dir / "x.cfg").string()},
      {"config", "set", "sys.device_alias=X", "--ip", "10.1.0.1", "--yes"},
      {"wan", "--ip", "10.1.0.1"},
      {"sessions", "--ip", "10.1.0.1"},
      {"reset", "--ip", "10.1.0.1", "--yes"},
      {"upgrade", fw, "--ip", "10.1.0.1"},
  };
  for (const auto& v : verbs) {
    SCOPED_TRACE(v[0]);
    std::string out, err;
    EXPECT_EQ(vornet(v, &out, &err), 3);
    EXPECT_TRUE(has(err, held)) << err;
    // Nothing was asked, so blaming the gateways would mislead the user.
    EXPECT_FALSE(has(err, "no gateway answered")) << err;
  }
  m_lan->stop(holder);

  // The same reason in the main window's status bar.
  const pid_t again = holdPort(777);
  ASSERT_GT(again, 0);
  m_lan->enter("pc");
  m_entered = true;
  m_frame = std::make_unique<CMainFrame>();
  ASSERT_TRUE(m_frame->view()->OnInitialUpdate());
  ASSERT_TRUE(apptest::spinQt([&] { return !apptest::QtEnvironment::ui().boxes().empty(); }, 8000));
  EXPECT_EQ(apptest::QtEnvironment::ui().boxes()[0].text, "Not Found");
  // The same sentence as the tool prints, without its "vornet: " prefix and line end.
  EXPECT_EQ(m_frame->statusText().toStdString(),
            "Port 777 is held by another program: portholder (pid " + std::to_string(again) + ")");
}

// Port 777 is free here, so the tool gets past the setup socket and must report the second port
// that an upgrade needs.
TEST_F(PortSharing, PortSixtyNineHeldStopsTheUpgradeWithTheHoldersName) {
  const pid_t holder = holdPort(69);
  ASSERT_GT(holder, 0);
  std::string out, err;
  EXPECT_EQ(vornet({"upgrade", image().string(), "--ip", "10.1.0.1"}, &out, &err), 3);
  EXPECT_TRUE(has(err, "vornet: Port 69 is held by another program: portholder (pid " +
                           std::to_string(holder) + ")\n"))
      << err;
}

TEST_F(PortSharing, AnOrdinaryUserWithoutTheCapabilityIsToldWhatItNeeds) {
  for (const std::vector<std::string>& v :
       {std::vector<std::string>{"discover"},
        std::vector<std::string>{"config", "get", "--ip", "10.1.0.1", "-o",
                                 (m_dir / "x.cfg").string()}}) {
    SCOPED_TRACE(v[0]);
    // setpriv drops the user, group, extra groups and inheritable capabilities, then starts the
    // tool. By default Linux lets only root or a holder of cap_net_bind_service bind ports below
    // 1024. The list is built by hand because the vornet helper would put the tool's own path
    // first.
    std::vector<std::string> argv{"/usr/bin/setpriv", "--reuid=65534",
                                  "--regid=65534",    "--clear-groups",
                                  "--inh-caps=-all",  VirtualLan::binary("vornet")};
    argv.insert(argv.end(), v.begin(), v.end());
    std::string out, err;
    EXPECT_EQ(m_lan->run("pc", argv, &out, 60s, &err), 3);
    // The exit code is 3 as for a held port, so the text is what tells a missing right from a port
    // in use.
    EXPECT_TRUE(has(err,
                    "vornet: port 777 needs root or the capability cap_net_bind_service: see "
                    "README\n"))
        << err;
  }
}

}  // namespace
