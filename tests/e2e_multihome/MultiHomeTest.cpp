// A multi-homed PC: eth0 10.1.0.200/24 (maybe with the default route) and eth1
// 192.168.7.200/24, a gateway behind each, and no broadcast route. Discovery must find both,
// an upgrade of the gateway behind eth1 must name eth1's address, and when nothing answers the
// reason must be told.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "firmware/CUpgradeFwDlg.h"
#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Profile.h"
#include "platform/Socket.h"
#include "platform/Window.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"
#include "tests/support/qt/AppHarness.h"
#include "widgets/Controls.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" is found twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

bool has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

// Each raw string spans two lines of the JSON, line break and indentation included, so a match
// ties the address to the name beneath it. If the printed key order or indentation changes, these
// must change too, or the checks that a gateway is absent would pass without testing anything.
const char kGatewayA[] = R"("ip": "10.1.0.1",
      "name": "GX-410-1")";
const char kGatewayB[] = R"("ip": "192.168.7.2",
      "name": "GX-410-2")";

// Two LANs, gatewayd on gw1 (10.1.0.1) and gw2 (192.168.7.2); gw3 on the second LAN is spare.
class MultiHome : public ::testing::TestWithParam<bool> {
 protected:
  // GTEST_SKIP and a failed ASSERT return from this function and keep the test body from running,
  // but TearDown still runs, so it must cope with a LAN that was not built. The interface choice
  // and the device registry belong to the process, not to the fixture, and are reset here so that
  // one test does not see what another left.
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_dir = m_tmp.path();
    // One gateway host on the first LAN and two on the second. The test parameter decides whether
    // the PC gets a default route.
    m_lan = std::make_unique<VirtualLan>(VirtualLan::TwoLans{1, 2, GetParam()});
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    unsetenv("VORNET_HOST_ADDR");  // the library finds the interfaces itself
    setInterfaceChoice("");
    Cls_devices();
    Del_deviceList();
  }
  void TearDown() override {
    m_lan.reset();
    setInterfaceChoice("");
  }

  void gateways(std::vector<std::string> extraB = {}) {
    gateway("gw1", {"--index", "1", "--lan-ip", "10.1.0.1"});
    std::vector<std::string> b{"--index", "2", "--lan-ip", "192.168.7.2"};
    b.insert(b.end(), extraB.begin(), extraB.end());
    gateway("gw2", b);
  }
  // Returns once the daemon has bound its port. A datagram sent to an unbound UDP port is lost, so
  // a discovery started any earlier could miss this gateway.
  void gateway(const std::string& host, std::vector<std::string> args) {
    args.insert(args.begin(), VirtualLan::binary("gatewayd"));
    const pid_t pid = m_lan->spawn(host, args, (m_dir / (host + ".log")).string());
    ASSERT_TRUE(pid > 0 && vtest::waitForUdpPort(pid, 777)) << host << " did not bind port 777";
  }
  // Runs the command line tool in the PC's namespace and returns its exit code. The codes expected
  // in these tests are 0 for success, 1 when requests went out but no gateway answered, 3 when the
  // port could not be opened and 5 when there was nothing to send through.
  int vornet(std::vector<std::string> args, std::string* out, std::string* err) {
    args.insert(args.begin(), VirtualLan::binary("vornet"));
    return m_lan->run("pc", args, out, 60s, err);
  }
  // Changes the PC's own links, since it runs in that namespace. What the tool prints is dropped;
  // callers check the exit code.
  int ip(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ipTool()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out, err;
    return m_lan->run("pc", argv, &out, 10s, &err);
  }
  // Tries the usual full paths first, because the sbin directories are often not in an ordinary
  // user's PATH, and falls back to the bare name.
  static std::string ipTool() {
    for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
      if (::access(p, X_OK) == 0) return p;
    return "ip";
  }

  // Declared before the LAN and so destroyed after it: the gateways write their logs into this
  // directory.
  TempDir m_tmp{"vornet-multihome"};
  std::filesystem::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
};

// gtest appends this to each test's name, so the two variants must differ and may hold only
// letters, digits and underscores.
std::string routeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "WithDefaultRoute" : "WithoutAnyRoute";
}

// ---- vornet ----

TEST_P(MultiHome, VornetListsTheGatewaysOfBothInterfaces) {
  gateways();
  std::string out, err;
  ASSERT_EQ(vornet({"discover", "--json"}, &out, &err), 0) << err;
  // The count catches a gateway listed twice, for instance once for each interface, which the two
  // searches below would not notice.
  EXPECT_EQ(countOf(out, "\"name\""), 2) << out;
  EXPECT_TRUE(has(out, kGatewayA)) << out;
  EXPECT_TRUE(has(out, kGatewayB)) << out;
}

// The choice is given once as an interface name and once as the PC's own address on that
// interface; both forms must narrow the search to the LAN behind it.
TEST_P(MultiHome, VornetWithOneInterfaceChosenListsOnlyItsGateways) {
  gateways();
  struct Case {
    const char* choice;
    const char* listed;
    const char* absent;
  } cases[] = {{"eth1", kGatewayB, kGatewayA}, {"10.1.0.200", kGatewayA, kGatewayB}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    std::string out, err;
    ASSERT_EQ(vornet({"discover", "--json", "--interface", c.choice}, &out, &err), 0) << err;
    EXPECT_EQ(countOf(out, "\"name\""), 1) << out;
    EXPECT_TRUE(has(out, c.listed)) << out;
    EXPECT_FALSE(has(out, c.absent)) << out;
  }
}

// ---- why nothing was found ----

TEST_P(MultiHome, VornetWithNoInterfaceUpCouldNotSendAndSaysWhy) {
  gateways();
  std::string out, err;
  // A choice that names no interface of the PC leaves none to send through.
  EXPECT_EQ(vornet({"discover", "--interface", "eth9"}, &out, &err), 5);
  EXPECT_EQ(err, "vornet: no gateway answered\nvornet: No IPv4 interface is up (chosen: eth9)\n");
  // With no choice made, both links have to go down to reach the same exit code, and the message
  // then has no "(chosen: ...)" part.
  ASSERT_EQ(ip({"link", "set", "eth0", "down"}), 0);
  ASSERT_EQ(ip({"link", "set", "eth1", "down"}), 0);
  out.clear();
  err.clear();
  EXPECT_EQ(vornet({"discover"}, &out, &err), 5);
  EXPECT_EQ(err, "vornet: no gateway answered\nvornet: No IPv4 interface is up\n");
  EXPECT_EQ(out, "");
}

TEST_P(MultiHome, VornetNamesTheProgramThatHoldsPort777) {
  gateways();
  // A program that does not share the port (gatewayd shares it, as our own programs do).
  const pid_t holder = m_lan->spawn("pc", {VirtualLan::binary("portholder"), "777"});
  // The holder must own the port before the tool starts, or the tool could bind it first. Its pid
  // is also part of the expected message.
  ASSERT_TRUE(holder > 0 && vtest::waitForUdpPort(holder, 777));
  std::string out, err;
  EXPECT_EQ(vornet({"discover"}, &out, &err), 3);
  EXPECT_EQ(err, "vornet: Port 777 is held by another program: portholder (pid " +
                     std::to_string(holder) +
                     ")\nvornet: cannot open the setup socket (UDP port 777)\n");
}

// Only gw2 is started, so nothing on the chosen eth0 can answer and turn the run into a success.
TEST_P(MultiHome, VornetTellsOfRepliesFromAnotherSubnetOutsideTheChoice) {
  gateway("gw2", {"--index", "2", "--lan-ip", "192.168.7.2"});
  // Someone else on the second LAN asks gw2, which answers by broadcast: the PC sees the
  // answers on eth1 while only eth0 is chosen.
  int fd = m_lan->udpSocket("gw3", 0);
  ASSERT_GE(fd, 0);
  std::atomic<bool> stop{false};
  std::thread asker([&] {
    // The four leading bytes, the all-ones MAC that addresses any gateway, command 01 and a
    // closing 00.
    const Bytes discover = {0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(777);
    to.sin_addr.s_addr = m_lan->hostAddressN("gw2");
    // Asks every 50 ms, at most 100 times, which is about five seconds, so that replies keep
    // arriving whenever the tool's process gets round to listening.
    for (int i = 0; i < 100 && !stop; ++i) {
      ::sendto(fd, discover.data(), discover.size(), 0, reinterpret_cast<sockaddr*>(&to),
               sizeof to);
      std::this_thread::sleep_for(50ms);
    }
  });
  std::string out, err;
  const int rc = vornet({"discover", "--interface", "eth0", "--rounds", "5"}, &out, &err);
  // The thread uses the socket and this function's locals, so it is stopped and joined before the
  // socket is closed. No ASSERT may stand between its start and the join: leaving the function
  // with a joinable thread ends the process.
  stop = true;
  asker.join();
  ::close(fd);
  // Not 5 as in the test without interfaces: the requests did go out here, and the replies that
  // were seen came from outside the choice.
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(err,
            "vornet: no gateway answered\nvornet: Replies were seen from gateways on another "
            "subnet (192.168.7.2 on eth1)\n");
}

TEST_P(MultiHome, EverySendFailingIsToldWithTheSystemsText) {
  // A socket stays in the network namespace it was created in, so the PC's namespace is entered
  // before the socket is opened.
  m_lan->enter("pc");
  struct Wnd : plat::Window {
    plat::LRESULT windowProc(plat::UINT, plat::WPARAM, plat::LPARAM) override { return 0; }
  } wnd;
  plat::bindToCurrentThread();
  std::uint32_t pc = 0;
  plat::SOCKET s = DSocket_Open(&wnd, &pc);
  plat::net::FaultHooks hooks;
  // A value returned by the hook stands in for the result of the real send. The error code set
  // here is what the text "Network is unreachable" in the expected reason comes from.
  hooks.send = [](plat::SOCKET, const void*, int, std::uint32_t,
                  std::uint16_t) -> std::optional<int> {
    plat::net::setLastError(plat::net::WSAENETUNREACH);
    return plat::net::SOCKET_ERROR;
  };
  plat::net::setFaultHooks(hooks);
  for (int i = 0; i < 3; ++i) SendCommand(s, CMD_DISCOVER, -1, 0);
  plat::net::clearFaultHooks();
  char why[128] = {};
  const int reason = notFoundReason(why, sizeof why);
  CloseMySocket(&s);
  // Left before the first check that can end the test, so a failure does not keep this thread in
  // the PC's namespace for the tests that follow.
  m_lan->leave();
  ASSERT_NE(pc, 0u);
  EXPECT_EQ(reason, kReasonSendFailed);
  EXPECT_STREQ(why, "Every send failed: Network is unreachable");
}

// ---- setup's main window ----

class MultiHomeApp : public MultiHome {
 protected:
  // A skip or fatal failure in the base SetUp returns only to this point, so it is tested before
  // the temporary directory is used. The profile lives in that directory because the frame keeps
  // the interface choice in it, which would otherwise carry over between tests.
  void SetUp() override {
    MultiHome::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    plat::setProfilePath((m_dir / "win.ini").string());
    ui().clear();
  }
  // The frame and its sockets go first, then the namespace is left, and only then does the base
  // class take down the LAN. This is also where the send hook of the upgrade test is removed.
  void TearDown() override {
    m_frame.reset();
    if (m_entered) m_lan->leave();
    m_entered = false;
    plat::net::clearFaultHooks();
    plat::setProfilePath("");
    MultiHome::TearDown();
  }
  static plat::ScriptedUi& ui() { return apptest::QtEnvironment::ui(); }

  // The frame and view with their sockets in the PC namespace; runs the initial discovery.
  void openView() {
    m_lan->enter("pc");
    // Set before the frame is built, so that TearDown leaves the namespace even if the start-up
    // below fails.
    m_entered = true;
    m_frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(m_frame->view()->OnInitialUpdate());
  }
  CTarnelView& view() { return *m_frame->view(); }
  DeviceListCtrl& list() { return *view().list(); }
  // Waits for the discovery timer to stop as well as for the rows. Rows alone could satisfy it
  // while answers are still coming in, and a surplus entry would be missed. It accepts more than n
  // rows, so callers compare the exact list afterwards.
  bool waitListed(int n) {
    return apptest::spinQt(
        [&] { return !plat::timerActive(&view(), TIMER_DISCOVERY) && list().itemCount() >= n; },
        8000);
  }
  bool waitBoxes(std::size_t n) {
    return apptest::spinQt([&] { return ui().boxes().size() >= n; }, 8000);
  }
  std::vector<std::string> listed() {
    std::vector<std::string> out;
    for (int r = 0; r < list().itemCount(); ++r)
      out.push_back(list().itemText(r, 0).toStdString() + " " +
                    list().itemText(r, 1).toStdString());
    std::sort(out.begin(), out.end());
    return out;
  }

  std::unique_ptr<CMainFrame> m_frame;
  bool m_entered = false;
};

TEST_P(MultiHomeApp, FindsTheGatewaysOfBothInterfaces) {
  gateways();
  openView();
  ASSERT_TRUE(waitListed(2));
  EXPECT_EQ(listed(), (std::vector<std::string>{"GX-410-1 10.1.0.1", "GX-410-2 192.168.7.2"}));
  EXPECT_TRUE(ui().boxes().empty());
  // Where each answered, beside its registry entry.
  for (int k = 0; k < 2; ++k) {
    DeviceArrival a;
    ASSERT_TRUE(deviceArrival(static_cast<unsigned>(k), &a));
    const device_info* d = GetCurDevice(static_cast<unsigned>(k));
    // The registry index does not tell which gateway answered first, so the first byte of the
    // address picks the expected interface.
    const bool second = d->lan_port.ip_addr[0] == 192;
    EXPECT_STREQ(a.ifName, second ? "eth1" : "eth0");
    EXPECT_EQ(plat::net::dotted(a.localAddr), second ? "192.168.7.200" : "10.1.0.200");
  }
  // Two gateways fill indexes 0 and 1, so index 2 has no arrival to report.
  EXPECT_FALSE(deviceArrival(2, nullptr));
}

TEST_P(MultiHomeApp, AnInterfaceThatComesUpIsUsedAtTheNextFindDevice) {
  gateways();
  ASSERT_EQ(ip({"link", "set", "eth1", "down"}), 0);
  openView();
  ASSERT_TRUE(waitListed(1));
  EXPECT_EQ(listed(), (std::vector<std::string>{"GX-410-1 10.1.0.1"}));
  ASSERT_EQ(ip({"link", "set", "eth1", "up"}), 0);
  // Gives the link a moment to come up, since the command below must find eth1 usable.
  std::this_thread::sleep_for(200ms);
  view().onCommand(32774);  // Find Device
  // Asks for any row, not two, so that a missing gateway shows up as a difference in the list
  // below instead of a bare timeout.
  ASSERT_TRUE(apptest::spinQt(
      [&] { return !plat::timerActive(&view(), TIMER_DISCOVERY) && list().itemCount() > 0; },
      8000));
  EXPECT_EQ(listed(), (std::vector<std::string>{"GX-410-1 10.1.0.1", "GX-410-2 192.168.7.2"}));
  EXPECT_TRUE(ui().boxes().empty());
}

TEST_P(MultiHomeApp, OneInterfaceChosenInTheStatusBarListsOnlyItsGatewaysAndIsKept) {
  gateways();
  openView();
  ASSERT_TRUE(waitListed(2));
  ASSERT_NE(m_frame->interfaceBox(), nullptr);
  EXPECT_EQ(m_frame->interfaceBox()->currentText().toStdString(), "All interfaces");
  m_frame->chooseInterface("eth1");
  EXPECT_EQ(m_frame->interfaceBox()->currentText().toStdString(), "eth1 192.168.7.200");
  view().onCommand(32774);  // Find Device
  ASSERT_TRUE(apptest::spinQt([&] { return !plat::timerActive(&view(), TIMER_DISCOVERY); }, 8000));
  EXPECT_EQ(listed(), (std::vector<std::string>{"GX-410-2 192.168.7.2"}));
  // The profile keeps the name alone, although the box also shows the address. The default "?"
  // tells a missing entry from an empty one.
  EXPECT_EQ(plat::getProfileString("Network", "Interface", "?"), "eth1");

  // A new frame takes the kept choice.
  m_frame.reset();
  // Wipes the choice held in memory, so the "eth1" read below can only have come from the profile.
  setInterfaceChoice("");
  m_frame = std::make_unique<CMainFrame>();
  char choice[32] = {};
  interfaceChoice(choice, sizeof choice);
  EXPECT_STREQ(choice, "eth1");
  EXPECT_EQ(m_frame->interfaceBox()->currentText().toStdString(), "eth1 192.168.7.200");
}

TEST_P(MultiHomeApp, UpgradeOfTheGatewayBehindTheSecondInterfaceNamesThatInterfacesAddress) {
  gateways({"--program-ms", "1000"});
  const std::filesystem::path image = m_dir / "fw.bin";
  std::string err;
  ASSERT_EQ(m_lan->run("gw2",
                       {VirtualLan::binary("gatewayd"), "--make-image", image.string(), "--version",
                        "2.05", "--size", "3000"},
                       nullptr, 10s, &err),
            0)
      << err;
  // Every setup datagram the product hands to the network (they still go out).
  std::mutex mutex;
  std::vector<std::pair<Bytes, std::uint32_t>> sent;
  plat::net::FaultHooks hooks;
  // Port and address arrive in network byte order, hence the htons in the comparison. Returning no
  // value lets the real send go ahead, so the upgrade runs for real while its setup datagrams are
  // recorded.
  hooks.send = [&](plat::SOCKET, const void* d, int len, std::uint32_t addr,
                   std::uint16_t port) -> std::optional<int> {
    const auto* b = static_cast<const std::uint8_t*>(d);
    std::lock_guard lock(mutex);
    if (port == htons(777)) sent.emplace_back(Bytes(b, b + len), addr);
    return std::nullopt;
  };
  plat::net::setFaultHooks(hooks);

  openView();
  ASSERT_TRUE(waitListed(2));
  // Either gateway may have been listed first, so the row is looked up; the check below confirms
  // it before anything is upgraded.
  int row = list().itemText(0, 1) == "192.168.7.2" ? 0 : 1;
  ASSERT_EQ(list().itemText(row, 1).toStdString(), "192.168.7.2");
  list().selectItem(row);

  bool started = false, finished = false;
  // Registered before the command that opens the dialog, because a modal dialog holds up its
  // caller until it closes and has to be driven from inside.
  apptest::onModal<CUpgradeFwDlg>([&](CUpgradeFwDlg* dlg) {
    started = true;
    // The answer must be waiting before the clicks, which may open the file dialog.
    ui().answerFileDialog(image.string());
    control<QRadioButton>(dlg, 1038)->click();
    control<QPushButton>(dlg, 1043)->click();
    // Finish once the gateway is back; a broken run is closed after a minute.
    auto* poll = new QTimer(dlg);
    QObject::connect(poll, &QTimer::timeout, [&, dlg] {
      auto* cancel = control<QPushButton>(dlg, 1044);
      // The text is compared because being enabled is not enough: the click must come when the
      // button reads "Finish". The flag stops a later tick of the 20 ms timer from clicking again.
      if (!finished && cancel->isEnabled() && cancel->text() == "Finish") {
        finished = true;
        cancel->click();
      }
    });
    poll->start(20);
    QTimer::singleShot(60000, dlg, [dlg] { dlg->close(); });
  });
  view().onCommand(32777);  // Upgrade Firmware
  // The flag is set before the dialog has closed, so the search that follows the upgrade must be
  // over as well.
  ASSERT_TRUE(apptest::spinQt([&] { return finished && !view().rediscoveryRunning(); }, 60000))
      << "boxes: " << ui().boxes().size()
      << (ui().boxes().empty() ? "" : " first: " + ui().boxes()[0].text);
  // The streamed text is evaluated only when the check fails, and then there is at least one box
  // to index.
  EXPECT_TRUE(ui().boxes().empty()) << ui().boxes()[0].text;

  // 7E FF E1 88, gw2's LAN MAC, command 0A, 00, the PC's eth1 address 192.168.7.200, the path's
  // length (little-endian) and the path, unicast to the gateway.
  Bytes want = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00,
                0x00, 0x02, 0x0A, 0x00, 0xC0, 0xA8, 0x07, 0xC8};
  const std::string path = image.string();
  // Low byte first: a path of 300 characters would give 2C 01.
  want.push_back(static_cast<std::uint8_t>(path.size()));
  want.push_back(static_cast<std::uint8_t>(path.size() >> 8));
  want.insert(want.end(), path.begin(), path.end());
  std::lock_guard lock(mutex);
  int upgrades = 0;
  for (auto& [bytes, addr] : sent) {
    // The command is byte 10, after four leading bytes and a six-byte MAC. Discovery requests,
    // with 01 there, are passed over, as is anything too short to hold a command and its closing
    // 00.
    if (bytes.size() < 12 || bytes[10] != 0x0A) continue;
    ++upgrades;
    EXPECT_EQ(bytes, want);
    EXPECT_EQ(plat::net::dotted(addr), "192.168.7.2");
  }
  // Exactly one: a second copy, sent again or through the other interface, would fail here.
  EXPECT_EQ(upgrades, 1);
}

TEST_P(MultiHomeApp, NotFoundComesWithTheReasonInTheStatusBar) {
  struct Case {
    const char* name;
    bool interfacesDown;
    bool holdPort;
    std::string reason;
  } cases[] = {
      {"no interface up", true, false, "No IPv4 interface is up"},
      {"port taken", false, true, "Port 777 is held by another program: portholder (pid "}};
  // The gateways are running in both cases, so "Not Found" can only be due to the state of the PC.
  gateways();
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.interfacesDown) {
      ASSERT_EQ(ip({"link", "set", "eth0", "down"}), 0);
      ASSERT_EQ(ip({"link", "set", "eth1", "down"}), 0);
    }
    pid_t holder = 0;
    if (c.holdPort) {
      holder = m_lan->spawn("pc", {VirtualLan::binary("portholder"), "777"});
      ASSERT_TRUE(holder > 0 && vtest::waitForUdpPort(holder, 777));
      // The pid is known only now, so the expected text is completed here; that is why the loop
      // takes the cases by non-const reference.
      c.reason += std::to_string(holder) + ")";
    }
    ui().clear();
    openView();
    ASSERT_TRUE(waitBoxes(1));
    // The condition is never true, so this just runs the event loop for 300 ms and gives an
    // unwanted second box time to appear before the count.
    apptest::spinQt([] { return false; }, 300);
    auto boxes = ui().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not Found");
    EXPECT_EQ(boxes[0].caption, "Find Device");
    EXPECT_EQ(m_frame->statusText().toStdString(), c.reason);
    EXPECT_EQ(list().itemCount(), 0);
    // Same order as in TearDown, and the flag is cleared so that the next case can enter the
    // namespace afresh and TearDown does not leave it twice.
    m_frame.reset();
    m_lan->leave();
    m_entered = false;
    // Without this the second case would still have no interface up and would report that instead
    // of the held port.
    if (c.interfacesDown) {
      ASSERT_EQ(ip({"link", "set", "eth0", "up"}), 0);
      ASSERT_EQ(ip({"link", "set", "eth1", "up"}), 0);
    }
    if (holder > 0) m_lan->stop(holder);
  }
}

// Bool() yields false and true, so each test runs once without and once with the default route.
INSTANTIATE_TEST_SUITE_P(Routes, MultiHome, ::testing::Bool(), routeName);
INSTANTIATE_TEST_SUITE_P(Routes, MultiHomeApp, ::testing::Bool(), routeName);

}  // namespace
