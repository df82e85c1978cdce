// The view's commands that need no gateway: selection step, entry lookup, start-up without a
// setup socket, Read Configure from File, Ping, About.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/CTarnelApp.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "app/ToolLauncher.h"
#include "core/sequencer/CommandIds.h"
#include "link/Vornet_lib.h"
#include "pages/CLoginDlg.h"
#include "pages/Selection.h"
#include "platform/Dispatcher.h"
#include "platform/Profile.h"
#include "platform/Socket.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/AppHarness.h"

namespace fs = std::filesystem;
using plat::Icon;

namespace {

// Runs a test against a real main frame whose surroundings are the test's own: working folder,
// profile file, device lists and UI record. The lists, the hooks and the UI are process-wide, so
// what one test leaves there would reach the next.
class ViewCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.path();
    m_oldCwd = fs::current_path();
    // Read Configure from File writes out_err.txt under a relative name; this makes it land in the
    // test's folder.
    fs::current_path(m_dir);
    plat::setProfilePath((m_dir / "win.ini").string());
    Cls_devices();
    Del_deviceList();
    ui().clear();
    // Built last, so that its constructor already finds the test's profile and the emptied lists.
    m_frame = std::make_unique<CMainFrame>();
  }
  void TearDown() override {
    // The frame goes first, while the profile, the folder and the hooks it was used with are still
    // in place.
    m_frame.reset();
    // A hook left set would make sockets fail in the tests that follow.
    plat::net::clearFaultHooks();
    fs::current_path(m_oldCwd);
    plat::setProfilePath("");
  }
  static plat::ScriptedUi& ui() { return apptest::QtEnvironment::ui(); }
  // Needs a live frame: a test that has reset m_frame must not call this.
  CTarnelView& view() { return *m_frame->view(); }
  bool buttonEnabled(unsigned id) { return m_frame->toolAction(id)->isEnabled(); }
  // A file that cannot be opened reads as an empty string, so callers check a size or content that
  // is not empty.
  static std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  TempDir m_tmp{"vornet-view"};
  fs::path m_dir, m_oldCwd;
  std::unique_ptr<CMainFrame> m_frame;
};

// Closes (close box) every modal dialog that opens while it lives, and records each one.
class ModalCloser {
 public:
  // Holds copies, since the dialog may be destroyed before the test looks at what was seen.
  struct Seen {
    QString name, title;
    bool modal;
    bool parentless;
  };
  // A modal dialog blocks its caller but runs an event loop of its own, and the timer ticks inside
  // that loop. Each tick handles the active modal dialog, so nested ones close from the innermost
  // outwards.
  ModalCloser() {
    QObject::connect(&m_poll, &QTimer::timeout, [this] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        m_seen.push_back({d->objectName(), d->windowTitle(), d->isModal(), !d->parentWidget()});
        d->reject();
      }
    });
    m_poll.start(20);
  }
  const std::vector<Seen>& seen() const { return m_seen; }

 private:
  // The connection captures this and ends with the timer, so no tick can reach a destroyed closer.
  QTimer m_poll;
  std::vector<Seen> m_seen;
};

TEST_F(ViewCommandsTest, DeviceCommandsWithAnEmptyListAskForASelectionAndOpenNoSocket) {
  // The baseline for the checks below: an unchanged count shows that no command started the
  // sockets layer.
  int starts = plat::net::startupCount();
  ModalCloser dialogs;
  for (unsigned id : {32775u, 32776u, 32777u, 32779u, 32791u, 32797u, 32800u}) {
    SCOPED_TRACE(id);
    // Cleared per command, so one box below means one message for this command and not a sum.
    ui().clear();
    view().onCommand(id);
    // The condition stays false on purpose, which lets the event loop run for the whole 50 ms.
    apptest::spinQt([] { return false; }, 50);  // a device-action post would arrive meanwhile
    auto boxes = ui().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Have to select one device");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].icon, Icon::Stop);
    EXPECT_EQ(view().setupSocket(), 0u);
    EXPECT_EQ(plat::net::startupCount(), starts);
    EXPECT_TRUE(dialogs.seen().empty());
  }
}

TEST_F(ViewCommandsTest, ASelectionWithoutARegistryEntryIsAnInternalError) {
  // The row exists in the list control alone. SetUp emptied the registry, so a lookup by this
  // address finds nothing.
  view().list()->insertItem("ghost");
  view().list()->setItemText(0, 1, "192.168.0.9");
  view().list()->selectItem(0);

  view().onCommand(32775);  // Configure: no entry, so no password prompt either
  auto boxes = ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "No Device Info");
  EXPECT_EQ(boxes[0].caption, "Internal Error");
  EXPECT_EQ(boxes[0].icon, Icon::Stop);
  // The address is taken over from the row even though the lookup after it fails.
  EXPECT_EQ(view().selectedAddress(), "192.168.0.9");
  EXPECT_EQ(view().setupSocket(), 0u);

  // Factory Reset asks first (from the device-action worker's message), then looks up.
  ui().clear();
  // Queued before the command, because the answer must be ready when the question opens.
  ui().answerNext(plat::Answer::Ok);
  view().onCommand(32779);
  // The question comes from a posted message, so the event loop has to run before there is a box
  // to look at.
  ASSERT_TRUE(apptest::spinQt([] { return ui().boxes().size() >= 2; }, 3000));
  boxes = ui().boxes();
  EXPECT_EQ(boxes[0].text, "You will lose setting of this device.");
  EXPECT_EQ(boxes[0].caption, "Factory Reset");
  EXPECT_EQ(boxes[0].icon, Icon::Exclamation);
  EXPECT_EQ(boxes[0].buttons, plat::Buttons::OkCancel);
  EXPECT_EQ(boxes[1].text, "No Device Info");

  // Cancel ends it there; the list is left as it was.
  ui().clear();
  ui().answerNext(plat::Answer::Cancel);
  view().onCommand(32779);
  ASSERT_TRUE(apptest::spinQt([] { return ui().boxes().size() >= 1; }, 3000));
  // Gives a lookup that wrongly went on after Cancel time to show its box.
  apptest::spinQt([] { return false; }, 100);
  EXPECT_EQ(ui().boxes().size(), 1u);
  EXPECT_EQ(view().list()->itemCount(), 1);
  EXPECT_EQ(view().setupSocket(), 0u);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string: the pointer from getenv may be invalid after setenv.
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    setenv(name, value, 1);
  }
  // Leaves m_old alone, so the destructor still restores the value from before the scope, however
  // often this is called.
  void set(const char* value) { setenv(m_name, value, 1); }
  ~ScopedEnv() {
    if (m_old)
      setenv(m_name, m_old->c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  // Kept as a pointer, not copied: the name must outlive the object, as a string literal does.
  const char* m_name;
  // Empty when the variable did not exist, which is different from an empty value: the destructor
  // then removes it.
  std::optional<std::string> m_old;
};

// The last byte is not zero, so a test can tell a copied entry from a cleared ThisDevice_mem by
// that byte alone.
constexpr std::uint8_t kGatewayMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x07};

// A zeroed record with just alias, MAC and LAN address filled in. The alias is 8 characters copied
// without a terminator. The address must parse, since the result is unwrapped without a check.
device_info gatewayAt(const char* ip) {
  device_info d{};
  std::memcpy(d.sys.device_alias, "GX-410-7", 8);
  std::memcpy(d.protected_info.LAN_node_addr, kGatewayMac, 6);
  std::uint32_t addr = plat::net::parseDotted(ip).value();
  std::memcpy(d.lan_port.ip_addr, &addr, 4);
  return d;
}

TEST_F(ViewCommandsTest, ThePasswordGateAsksForTheGatewayItIsGivenNotAGlobalSelection) {
  device_info gw = gatewayAt("192.168.0.7");
  std::memcpy(gw.sys.user_password, "abc1", 4);
  g_selectedIndex = -1;  // nothing selected the old way: that gate would not even ask
  int prompts = 0;
  // PromptLogin blocks while its dialog is open, so the handler that types the password has to be
  // in place before the call.
  apptest::onModal<CLoginDlg>(
      [](CLoginDlg* dlg) {
        dlg->findChild<QLineEdit*>("1007")->setText("abc1");
        dlg->accept();
      },
      &prompts);
  EXPECT_EQ(PromptLogin(&gw), 1);
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(ui().boxes().empty());
  // The result 1 means "go on", not "a password was entered": the count of prompts stays at 1.
  EXPECT_EQ(PromptLogin(nullptr), 1) << "no gateway, no prompt";
  EXPECT_EQ(prompts, 1);
}

TEST_F(ViewCommandsTest, UpgradeFirmwareOpensItsDialogOnlyForAGatewayInThePcsClassfulNetwork) {
  ScopedEnv host("VORNET_HOST_ADDR", "");
  struct Case {
    const char* pc;
    const char* gateway;
    bool opens;
  } cases[] = {
      {"192.168.0.10", "192.168.0.1", true},   // class C: three octets agree
      {"192.168.0.10", "192.168.1.1", false},  // the third differs
      {"10.1.2.3", "10.200.0.1", true},        // class A: the first octet alone
      {"172.16.5.5", "172.17.0.1", false},     // class B: two octets
      {"172.16.5.5", "172.16.200.1", true},   {"192.168.0.10", "10.168.0.10", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pc) + " / " + c.gateway);
    host.set(c.pc);
    ui().clear();
    Cls_devices();
    Del_deviceList();
    view().list()->deleteAllItems();
    // The gateway goes into both places, registry and list row, with the same address, so the
    // lookup succeeds once the network check lets it through.
    device_info gw = gatewayAt(c.gateway);
    AddToDevList(&gw);
    view().list()->insertItem("GX-410-7");
    view().list()->setItemText(0, 1, c.gateway);
    view().list()->selectItem(0);
    // An earlier case that opened the dialog left its gateway here. Without the clearing, the "no
    // entry lookup" check below would fail for the refused case after it.
    std::memset(&ThisDevice_mem, 0, sizeof ThisDevice_mem);
    const int starts = plat::net::startupCount();

    ModalCloser dialogs;
    view().onCommand(32777);
    // A case that opens stops waiting at the first dialog; a refused one waits the full 300 ms to
    // show that none comes.
    apptest::spinQt([&] { return !dialogs.seen().empty(); }, c.opens ? 3000 : 300);
    EXPECT_EQ(view().selectedAddress(), c.gateway);
    if (c.opens) {
      ASSERT_EQ(dialogs.seen().size(), 1u);
      EXPECT_EQ(dialogs.seen()[0].name, "137");
      EXPECT_EQ(dialogs.seen()[0].title, "Upgrade Firmware");
      EXPECT_TRUE(dialogs.seen()[0].modal);
      EXPECT_TRUE(dialogs.seen()[0].parentless);
      EXPECT_TRUE(ui().boxes().empty());
      // The registry entry was copied into ThisDevice_mem for the dialog; a matching MAC shows it
      // was this gateway's.
      EXPECT_EQ(std::memcmp(ThisDevice_mem.protected_info.LAN_node_addr, kGatewayMac, 6), 0);
      // Closed without "Finish": no restart wait, the list and registry stay.
      EXPECT_FALSE(view().rediscoveryRunning());
      EXPECT_EQ(view().setupSocket(), 0u);
      EXPECT_EQ(view().list()->itemCount(), 1);
      EXPECT_EQ(deviceList_Count(), 1);
      EXPECT_EQ(plat::net::startupCount(), starts) << "the dialog's sockets close with it";
    } else {
      EXPECT_TRUE(dialogs.seen().empty());
      auto boxes = ui().boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "The device is NOT in the same network");
      EXPECT_EQ(boxes[0].caption, "network problem");
      EXPECT_EQ(boxes[0].icon, Icon::Stop);
      // A lookup would have put 7 here. Zero shows that the network check comes first and stops
      // the command.
      EXPECT_EQ(ThisDevice_mem.protected_info.LAN_node_addr[5], 0) << "no entry lookup";
    }
  }
}

TEST_F(ViewCommandsTest, UpgradeAndMonitorsWithoutARegistryEntryAreAnInternalErrorAndOpenNothing) {
  // Puts the PC in the gateway's class C network, so Upgrade passes the network check and gets as
  // far as the lookup. Otherwise it would report the network problem instead.
  ScopedEnv host("VORNET_HOST_ADDR", "192.168.0.10");
  view().list()->insertItem("ghost");
  view().list()->setItemText(0, 1, "192.168.0.9");
  view().list()->selectItem(0);
  ModalCloser dialogs;
  // The order matters: 32797 runs first, while the selected address is still empty, and must leave
  // it so. The commands after it set the address, and it stays set from then on.
  struct Case {
    unsigned id;
    const char* addressAfter;  // Session List leaves the selected address alone
  } cases[] = {{32797, ""}, {32791, "192.168.0.9"}, {32777, "192.168.0.9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ui().clear();
    view().onCommand(c.id);
    apptest::spinQt([] { return !ui().boxes().empty(); }, 3000);  // Upgrade looks up later
    // A further 100 ms, so that a second box or a dialog following the first message would be
    // caught.
    apptest::spinQt([] { return false; }, 100);
    auto boxes = ui().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "No Device Info");
    EXPECT_EQ(boxes[0].caption, "Internal Error");
    EXPECT_EQ(boxes[0].icon, Icon::Stop);
    EXPECT_EQ(view().selectedAddress(), c.addressAfter);
    EXPECT_TRUE(dialogs.seen().empty());
  }
}

TEST_F(ViewCommandsTest, WithoutASetupSocketTheProgramSaysSoAndEndsWithExitCode0) {
  // The application object builds a main frame of its own, so the fixture's is removed first.
  m_frame.reset();
  plat::net::FaultHooks hooks;
  // Fails the creation of a socket but leaves startup unhooked, so the start gets beyond the
  // sockets layer and stops at the setup socket.
  hooks.socket = []() -> std::optional<plat::SOCKET> { return plat::net::INVALID_SOCKET; };
  plat::net::setFaultHooks(hooks);

  CTarnelApp app;
  std::optional<int> code = app.InitInstance();
  // A value means the start has ended and this is the exit code for the process.
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
  auto boxes = ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "PC Network Setup Error!\nProgram is going to exit ...");
  EXPECT_EQ(boxes[0].caption, "Network Error");
  EXPECT_EQ(boxes[0].icon, Icon::Stop);
  // The buttons were set up before the socket was tried: only Find Device is enabled.
  CMainFrame* f = app.mainFrame();
  // The frame exists despite the failure, unlike when the sockets layer itself is missing.
  ASSERT_NE(f, nullptr);
  for (unsigned id : {32775u, 32776u, 32779u}) EXPECT_FALSE(f->toolAction(id)->isEnabled()) << id;
  EXPECT_TRUE(f->toolAction(32774)->isEnabled());
}

TEST_F(ViewCommandsTest, SocketErrorsAreReportedAndTheFactoryResetTimerEndsAtItsFirstTick) {
  // A notification carrying an error code: the message, and no read.
  plat::postMessage(&view(), WM_SETUP_SOCKET, 12345, plat::makeSelectParam(plat::FD_READ, 10050));
  ASSERT_TRUE(apptest::spinQt([] { return !ui().boxes().empty(); }, 2000));
  auto boxes = ui().boxes();
  EXPECT_EQ(boxes[0].text, "Async Datagram error!");
  EXPECT_EQ(boxes[0].caption, "Socket Error");
  EXPECT_EQ(boxes[0].icon, Icon::Stop);

  // No reset is under way, so the timer has nothing to wait for and must be gone well within the
  // two seconds.
  plat::setTimer(&view(), TIMER_FACTORY_RESET, 20);
  ASSERT_TRUE(
      apptest::spinQt([&] { return !plat::timerActive(&view(), TIMER_FACTORY_RESET); }, 2000));
  // Still the one box from the socket error: the timer ends without a message.
  EXPECT_EQ(ui().boxes().size(), 1u);
}

TEST_F(ViewCommandsTest, WithoutTheSocketsLayerTheProgramDoesNotStart) {
  m_frame.reset();
  plat::net::FaultHooks hooks;
  // A result other than zero is a failed startup; no socket is asked for after that.
  hooks.startup = [](std::uint16_t) -> std::optional<int> { return 10091; };
  plat::net::setFaultHooks(hooks);
  CTarnelApp app;
  std::optional<int> code = app.InitInstance();
  ASSERT_TRUE(code.has_value());
  // Differs from the missing setup socket, where the program ends with 0.
  EXPECT_NE(*code, 0);
  // Startup is tried before the main window is built, so there is none to close.
  EXPECT_EQ(app.mainFrame(), nullptr);
  auto boxes = ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Windows Sockets initialization failed.");
  EXPECT_EQ(boxes[0].caption, "Vornet");
  EXPECT_EQ(boxes[0].icon, Icon::Stop);
}

TEST_F(ViewCommandsTest, ReadConfigureFromFileWritesTheRawBufferBinaryAndOwnerOnly) {
  std::memset(devCfg_mem, 0, sizeof devCfg_mem);
  view().onCommand(32808);
  std::string bytes = readFile(m_dir / "out_err.txt");
  // Compares length and content together; the zero bytes count as characters here.
  EXPECT_EQ(bytes, std::string(508, '\0'));
  struct stat st {};
  ASSERT_EQ(::stat((m_dir / "out_err.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Line feeds stay single bytes, and an existing, wider-open file is narrowed and replaced.
  fs::remove(m_dir / "out_err.txt");
  {
    // Longer than the 508 bytes to come: if the file were overwritten without being cut, 1492 old
    // characters would remain at its end.
    std::ofstream old(m_dir / "out_err.txt");
    old << std::string(2000, 'x');
  }
  ::chmod((m_dir / "out_err.txt").c_str(), 0644);
  // The cast keeps the low 8 bits, so index 37 gives 259 and is stored as 3. Since 7 is odd, the
  // pattern runs through 256 different values before it repeats.
  for (size_t i = 0; i < sizeof devCfg_mem; ++i) devCfg_mem[i] = static_cast<unsigned char>(i * 7);
  // Line feeds at both ends and a carriage return after the first: text conversion would change
  // the size or the content.
  devCfg_mem[0] = 0x0A;
  devCfg_mem[1] = 0x0D;
  devCfg_mem[507] = 0x0A;
  view().onCommand(32808);
  bytes = readFile(m_dir / "out_err.txt");
  ASSERT_EQ(bytes.size(), 508u);
  EXPECT_EQ(std::memcmp(bytes.data(), devCfg_mem, 508), 0);
  ASSERT_EQ(::stat((m_dir / "out_err.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The buffer is global; it is cleared so that later tests do not start with this pattern.
  std::memset(devCfg_mem, 0, sizeof devCfg_mem);

  // A file that cannot be created: nothing written, nothing shown.
  fs::remove(m_dir / "out_err.txt");
  // A folder under the file's name makes the write fail whatever the user's rights are, where a
  // permission bit would not stop root.
  fs::create_directory(m_dir / "out_err.txt");
  view().onCommand(32808);
  EXPECT_TRUE(fs::is_directory(m_dir / "out_err.txt"));
  EXPECT_TRUE(ui().boxes().empty());
}

// PATH set to one folder of the test's own while it lives.
class PathOnly {
 public:
  // The old value is copied before setenv, which may invalidate the pointer. While this lives, a
  // program started by its bare name is found in this folder or not at all.
  explicit PathOnly(const fs::path& dir) {
    const char* old = std::getenv("PATH");
    m_saved = old ? old : "";
    fs::create_directories(dir);
    setenv("PATH", dir.c_str(), 1);
  }
  ~PathOnly() { setenv("PATH", m_saved.c_str(), 1); }

 private:
  std::string m_saved;
};

TEST_F(ViewCommandsTest, PingReportsWhatStartingQPingGave) {
  fs::path bin = m_dir / "bin";
  PathOnly path(bin);

  struct Case {
    const char* name;
    const char* file;  // content of bin/QPing, null for none, "" for a link to a real program
    fs::perms perms;
    const char* text;  // null: no message
    const char* caption;
  } cases[] = {
      {"missing", nullptr, fs::perms::none, "QPing was not found!", "Not Found"},
      {"not a program", "data", fs::perms::owner_read | fs::perms::owner_write,
       "QPing is not a valid program!", "Invalid"},
      {"started", "", fs::perms::none, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui().clear();
    // Removes a link itself, not the program it points to, and does nothing if the name is free.
    fs::remove(bin / "QPing");
    // Three ways to set up bin/QPing: an empty text makes a link to a program that runs and ends
    // at once, other text makes a plain file without the execute bit, and null leaves the name
    // free.
    if (c.file && !*c.file) {
      fs::create_symlink("/bin/true", bin / "QPing");
    } else if (c.file) {
      std::ofstream(bin / "QPing") << c.file;
      fs::permissions(bin / "QPing", c.perms);
    }
    view().onCommand(32804);
    auto boxes = ui().boxes();
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].icon, Icon::Stop);
    // The message belongs to the view, not to the desktop.
    EXPECT_EQ(boxes[0].owner, static_cast<plat::HWND>(&view()));
  }

  // The results the sandbox cannot produce on demand.
  EXPECT_EQ(pingResultMessage(0)->text, "out of memory or resources!");
  EXPECT_EQ(pingResultMessage(0)->caption, "Memory");
  EXPECT_EQ(pingResultMessage(3)->text, "path was not found!");
  EXPECT_EQ(pingResultMessage(3)->caption, "Not Found");
  EXPECT_FALSE(pingResultMessage(33).has_value());
  EXPECT_FALSE(pingResultMessage(1).has_value());
}

// QPing opens on the selected gateway: its address travels in QPING_ADDRESS, the command line
// stays "QPing", and with nothing selected the variable is not set at all.
TEST_F(ViewCommandsTest, PingHandsQPingTheSelectedGatewaysAddress) {
  fs::path bin = m_dir / "bin";
  PathOnly path(bin);
  setenv("QPING_ADDRESS", "10.0.0.99", 1);  // inherited from setup's own environment
  const fs::path seen = m_dir / "qping.seen";
  // The script prints its argument count and the variable. The form ${NAME-unset} replaces a
  // missing variable but not an empty one, which would print as []. It writes to a .tmp file and
  // renames it, so the awaited file is complete when it appears. mv needs its full path because
  // PATH holds just the test's folder.
  std::ofstream(bin / "QPing") << "#!/bin/sh\necho \"$# [${QPING_ADDRESS-unset}]\" > "
                               << seen.string() << ".tmp && /bin/mv " << seen.string() << ".tmp "
                               << seen.string() << "\n";
  fs::permissions(bin / "QPing", fs::perms::owner_all);

  view().list()->deleteAllItems();
  view().list()->insertItem("GX-410-1");
  view().list()->setItemText(0, 1, "192.168.0.1");
  // The second row is the one selected later, so a command that took the first row would hand over
  // the wrong address.
  view().list()->insertItem("GX-410-2");
  view().list()->setItemText(1, 1, "192.168.0.2");
  struct Case {
    int select;  // -1: nothing selected
    const char* seen;
  } cases[] = {{-1, "0 [unset]"}, {1, "0 [192.168.0.2]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seen);
    ui().clear();
    // Without this, the second case would find the first case's file and not wait for its own
    // process.
    fs::remove(seen);
    if (c.select >= 0) view().list()->selectItem(c.select);
    view().onCommand(32804);
    EXPECT_TRUE(ui().boxes().empty());
    // The program runs as a separate process, so its file can appear after the command has
    // returned.
    ASSERT_TRUE(apptest::spinQt([&] { return fs::exists(seen); }, 5000));
    std::string line;
    std::getline(std::ifstream(seen), line);
    EXPECT_EQ(line, c.seen);
  }
  unsetenv("QPING_ADDRESS");
  view().list()->deleteAllItems();
}

TEST_F(ViewCommandsTest, AboutBoxShowsTheProductTextsNotTheResourceDefaults) {
  CAboutDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "Vornet");
  // Labels are found by object name, which is the number of the control.
  EXPECT_EQ(dlg.findChild<QLabel*>("1070")->text(), "Version 5.20");
  EXPECT_EQ(dlg.findChild<QLabel*>("1137")->text(), "Norvik GX-410");

  // As the application object opens it for Help, About: modal, closed by OK.
  int seen = 0;
  QString version, product;
  apptest::onModal<CAboutDlg>(
      [&](CAboutDlg* box) {
        // The texts are copied while the box is open, because it is gone once OnAppAbout returns.
        // The click on "1" comes last, since it ends the dialog.
        version = box->findChild<QLabel*>("1070")->text();
        product = box->findChild<QLabel*>("1137")->text();
        box->findChild<QPushButton*>("1")->click();
      },
      &seen);
  CTarnelApp app;
  // Blocks until the handler has closed the box. InitInstance has not run, so About must work
  // without a main frame.
  app.OnAppAbout();
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(version, "Version 5.20");
  EXPECT_EQ(product, "Norvik GX-410");
}

}  // namespace
