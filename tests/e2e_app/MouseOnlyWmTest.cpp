// The real setup on a small screen under a window manager that frames its windows (openbox on
// Xvfb), in the PC namespace of a virtual LAN with one gatewayd, driven with the pointer alone
// (xdotool moves and clicks, no key events): Configure opens with its frame on the screen and
// Save and Cancel inside it, and a check box changed and saved by mouse reaches the gateway's
// stored record as exactly that one bit. setup tells where its controls are through its
// VORNET_GEOMETRY_FILE aid (app/GeometryProbe.h); every click is checked to lie on the screen.
// Skipped, naming what is missing, without Xvfb, openbox, xdotool or the X utilities xwininfo
// and xprop.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "tests/support/qt/E2eAppFixture.h"

namespace e2e {
namespace {

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// In a forked child of this threaded program: only calls that take no lock until exec.
void quietChild() {
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 1);
  ::dup2(null, 2);
}

// Starts argv with DISPLAY set; everything is prepared before the fork.
pid_t startQuiet(const std::vector<std::string>& argv, const std::string& display) {
  std::vector<std::string> all{"/usr/bin/env", "DISPLAY=" + display};
  all.insert(all.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (auto& a : all) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    quietChild();
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

void stopProcess(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 40; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

const char kMainTitle[] = "Norvik GX-410 - Setup";

// One line of setup's geometry file.
struct Control {
  std::string window, kind, name;
  int x = 0, y = 0, w = 0, h = 0;
  std::string state;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool contains(const Rect& r) const {
    return r.x >= x && r.y >= y && r.x + r.w <= x + w && r.y + r.h <= y + h;
  }
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << r.w << "x" << r.h << "+" << r.x << "+" << r.y;
}

class MouseOnlyWm : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // As for the placement test: Xlib, xcb and Qt's xcb platform are not built with the
    // sanitizer. The normal build runs this test.
    GTEST_SKIP() << "setup on a real X server is checked in the build without sanitizers";
#endif
    for (const char* p : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"})
      if (!onPath(p)) GTEST_SKIP() << p << " is not installed";
    m_state = m_dir / "gw";
    std::filesystem::create_directories(m_state);
    std::filesystem::create_directories(m_dir / "config/vornet");
    startLan({{"--state-dir", m_state.string(), "--restart-ms", "1000"}});
  }
  void TearDown() override {
    if (m_setup > 0) m_lan->stop(m_setup);
    stopProcess(m_wm);
    stopProcess(m_xvfb);
    E2eApp::TearDown();
  }

  // Xvfb with one screen of `width` x `height` on a display number it picks itself (so that
  // another test's server is never used by mistake), and openbox on it.
  void startDisplay(int width, int height) {
    m_screen = {0, 0, width, height};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const std::string fd = std::to_string(ready[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    m_xvfb = ::fork();
    if (m_xvfb == 0) {
      ::close(ready[0]);
      quietChild();
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) == 1 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    m_display = ":" + number;
    m_wm = startQuiet({"openbox"}, m_display);
    ASSERT_TRUE(waitFor([&] { return x("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q id") == 0; },
                        10000));
  }

  void startSetup() {
    m_probe = m_dir / "geometry.txt";
    m_setup = m_lan->spawn(
        "pc",
        {"/usr/bin/env", "DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb",
         "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
         "XDG_STATE_HOME=" + (m_dir / "state").string(), "VORNET_GEOMETRY_FILE=" + m_probe.string(),
         "VORNET_HOST_ADDR=192.168.0.200", VirtualLan::binary("setup")},
        (m_dir / "setup.log").string());
    ASSERT_GT(m_setup, 0);
  }

  int x(const std::string& command, std::string* out = nullptr) {
    const std::string full = "DISPLAY=" + m_display + " timeout 10 sh -c '" + command + "'";
    if (!out) return std::system((full + " >/dev/null 2>&1").c_str());
    FILE* f = ::popen(full.c_str(), "r");
    if (!f) return -1;
    char buf[512];
    out->clear();
    while (std::fgets(buf, sizeof buf, f)) *out += buf;
    return ::pclose(f);
  }
  static bool waitFor(const std::function<bool()>& done, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  std::vector<Control> controls() {
    std::vector<Control> out;
    std::istringstream in(readFile(m_probe));
    std::string text;
    while (std::getline(in, text)) {
      std::vector<std::string> f;
      std::size_t from = 0;
      for (;;) {
        const std::size_t tab = text.find('\t', from);
        f.push_back(text.substr(from, tab == std::string::npos ? tab : tab - from));
        if (tab == std::string::npos) break;
        from = tab + 1;
      }
      if (f.size() != 8) continue;
      out.push_back({f[0], f[1], f[2], std::atoi(f[3].c_str()), std::atoi(f[4].c_str()),
                     std::atoi(f[5].c_str()), std::atoi(f[6].c_str()), f[7]});
    }
    return out;
  }
  std::optional<Control> find(const std::string& window, const std::string& kind,
                              const std::string& name) {
    for (auto& c : controls())
      if (c.window == window && c.kind == kind && c.name == name) return c;
    return std::nullopt;
  }
  // Waits until the control is listed with `state` (any state when null).
  std::optional<Control> waitControl(const std::string& window, const std::string& kind,
                                     const std::string& name, const char* state = nullptr,
                                     int limitMs = 10000) {
    std::optional<Control> c;
    waitFor(
        [&] {
          c = find(window, kind, name);
          return c && (!state || c->state == state);
        },
        limitMs);
    if (c && state && c->state != state) return std::nullopt;
    return c;
  }

  // The X window showing a top-level of that title, "" when there is none.
  std::string windowId(const std::string& title) {
    std::string id;
    x("xdotool search --onlyvisible --name \"^" + title + "$\" | head -1", &id);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }
  // The client area of a window on the root window.
  Rect client(const std::string& wid) {
    std::string info;
    x("xwininfo -id " + wid, &info);
    Rect r;
    auto field = [&](const char* key) {
      const auto at = info.find(key);
      return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key));
    };
    r.x = field("Absolute upper-left X:");
    r.y = field("Absolute upper-left Y:");
    r.w = field("Width:");
    r.h = field("Height:");
    return r;
  }
  // The window with the frame the window manager put round it.
  Rect frame(const std::string& wid) {
    std::string extents;
    x("xprop -id " + wid + " _NET_FRAME_EXTENTS", &extents);
    int l = -1, r = -1, t = -1, b = -1;
    std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &l, &r, &t, &b);
    EXPECT_GT(t, 0) << "openbox gave no title bar: " << extents;
    const Rect c = client(wid);
    return {c.x - l, c.y - t, c.w + l + r, c.h + t + b};
  }
  Rect onRoot(const std::string& wid, const Control& c) {
    const Rect origin = client(wid);
    return {origin.x + c.x, origin.y + c.y, c.w, c.h};
  }
  // Moves the pointer to the middle of the control (of a check box's or radio button's box: the
  // rest of a wide one takes no clicks) and clicks button 1 there; the point must be on the
  // screen.
  void click(const Control& c) {
    const std::string wid = windowId(c.window);
    ASSERT_FALSE(wid.empty()) << "no X window for " << c.window;
    const Rect r = onRoot(wid, c);
    const bool boxed = c.kind == "check" || c.kind == "radio";
    const int px = boxed ? r.x + std::min(r.w, r.h) / 2 : r.x + r.w / 2, py = r.y + r.h / 2;
    ASSERT_TRUE(px >= 0 && py >= 0 && px < m_screen.w && py < m_screen.h)
        << c.name << " at " << px << "," << py << " is off the " << m_screen << " screen";
    ASSERT_EQ(
        x("xdotool mousemove --sync " + std::to_string(px) + " " + std::to_string(py) + " click 1"),
        0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Waits until openbox has framed the window and it keeps its place: until then its position
  // is Qt's guess.
  void waitSettled(const std::string& title) {
    std::string last;
    int same = 0;
    ASSERT_TRUE(waitFor(
        [&] {
          const std::string wid = windowId(title);
          std::string extents;
          if (wid.empty() || x("xprop -id " + wid + " _NET_FRAME_EXTENTS", &extents) != 0 ||
              extents.find('=') == std::string::npos)
            return false;
          const Rect r = client(wid);
          std::ostringstream now;
          now << r << extents;
          same = now.str() == last ? same + 1 : 0;
          last = now.str();
          return same >= 4;
        },
        15000))
        << title << " did not settle: " << last;
  }

  // From the start's discovery to the open sheet, by mouse: the gateway's row, then Configure.
  // The simulated gateway has no password, so no login is asked for.
  void openSheetByMouse() {
    auto row = waitControl(kMainTitle, "row", "row 0", nullptr, 15000);
    ASSERT_TRUE(row) << "the start's discovery listed nothing\n" << readFile(m_probe);
    ASSERT_NO_FATAL_FAILURE(waitSettled(kMainTitle));
    EXPECT_EQ(row->state, "GX-410-1");
    ASSERT_NO_FATAL_FAILURE(click(*row));
    auto configure = waitControl(kMainTitle, "button", "Configure", "");
    ASSERT_TRUE(configure) << "Configure is not enabled\n" << readFile(m_probe);
    ASSERT_NO_FATAL_FAILURE(click(*configure));
    ASSERT_TRUE(waitControl("Configure", "button", "Save")) << readFile(m_probe);
    ASSERT_NO_FATAL_FAILURE(waitSettled("Configure"));
  }

  // The sheet's frame lies on the screen, Save and Cancel inside it and on the screen.
  void expectSheetOnScreen() {
    const std::string wid = windowId("Configure");
    ASSERT_FALSE(wid.empty());
    const Rect outer = frame(wid);
    std::printf("[ geometry ] the sheet with its frame %dx%d+%d+%d on the %dx%d screen\n", outer.w,
                outer.h, outer.x, outer.y, m_screen.w, m_screen.h);
    EXPECT_TRUE(m_screen.contains(outer))
        << "the sheet's frame " << outer << " on the " << m_screen << " screen";
    for (const char* name : {"Save", "Cancel"}) {
      auto b = find("Configure", "button", name);
      ASSERT_TRUE(b) << name << " is not shown\n" << readFile(m_probe);
      const Rect r = onRoot(wid, *b);
      EXPECT_TRUE(outer.contains(r)) << name << " at " << r << ", frame " << outer;
      EXPECT_TRUE(m_screen.contains(r)) << name << " at " << r << ", screen " << m_screen;
    }
  }

  std::string readRecord() {
    const auto path = m_dir / "before.cfg";
    std::string err;
    const int rc = m_lan->run("pc",
                              {VirtualLan::binary("vornet"), "config", "get", "--mac",
                               "00:50:BA:00:00:01", "-o", path.string(), "--quiet"},
                              nullptr, std::chrono::seconds(30), &err);
    EXPECT_EQ(rc, 0) << err;
    return readFile(path);
  }

  std::filesystem::path m_state, m_probe;
  std::string m_display;
  Rect m_screen;
  pid_t m_xvfb = -1, m_wm = -1, m_setup = -1;
};

// 800 x 600: Configure, another page by its tab and back, "Allow Management From Internet"
// clicked, Save; after the restart and the rediscovery the gateway's record differs from the
// one it had in bit 15 of mgmt_flag (offset 294, least significant byte first) and nowhere else.
TEST_F(MouseOnlyWm, At800x600ConfigureEditAndSaveByMouseChangeExactlyOneBit) {
  const std::string before = readRecord();
  ASSERT_EQ(before.size(), 508u);
  const bool wasAllowed = (static_cast<unsigned char>(before[295]) & 0x80) != 0;
  startDisplay(800, 600);
  startSetup();
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_NO_FATAL_FAILURE(openSheetByMouse());
  expectSheetOnScreen();

  auto advance = waitControl("Configure", "tab", "Advance");
  ASSERT_TRUE(advance) << readFile(m_probe);
  ASSERT_NO_FATAL_FAILURE(click(*advance));
  ASSERT_TRUE(waitControl("Configure", "tab", "Advance", "1")) << "the Advance tab did not open";
  auto management = waitControl("Configure", "tab", "Management");
  ASSERT_TRUE(management);
  ASSERT_NO_FATAL_FAILURE(click(*management));
  ASSERT_TRUE(waitControl("Configure", "tab", "Management", "1"));

  const char* was = wasAllowed ? "1" : "0";
  const char* now = wasAllowed ? "0" : "1";
  auto allow = waitControl("Configure", "check", "Allow Management From Internet", was);
  ASSERT_TRUE(allow) << readFile(m_probe);
  ASSERT_NO_FATAL_FAILURE(click(*allow));
  ASSERT_TRUE(waitControl("Configure", "check", "Allow Management From Internet", now))
      << "the click did not toggle the check box";
  auto save = find("Configure", "button", "Save");
  ASSERT_TRUE(save);
  ASSERT_NO_FATAL_FAILURE(click(*save));
  ASSERT_TRUE(waitFor([&] { return !find("Configure", "window", "Configure"); }, 5000))
      << "the sheet did not close on Save\n"
      << readFile(m_probe);
  const auto saved = std::chrono::steady_clock::now();
  // Off the main window: a hover's prompt would hide the status text waited for below.
  x("xdotool mousemove " + std::to_string(m_screen.w - 1) + " " + std::to_string(m_screen.h - 1));

  // The restart wait (20 s, the window thread blocked), then the rediscovery lists the gateway
  // again and the status text is cleared.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(m_state / "gw1.cfg"); }, 10000))
      << "the gateway got no record";
  ASSERT_TRUE(waitFor(
      [&] {
        auto status = find(kMainTitle, "label", "Status");
        return std::chrono::steady_clock::now() - saved > std::chrono::seconds(20) && status &&
               status->state.empty() && find(kMainTitle, "row", "row 0");
      },
      60000))
      << "the gateway was not found again\n"
      << readFile(m_probe);
  const auto found = std::chrono::steady_clock::now();

  const std::string after = readFile(m_state / "gw1.cfg");
  ASSERT_EQ(after.size(), 508u);
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i)
    if (after[i] != before[i]) changed.push_back(i);
  EXPECT_EQ(changed, std::vector<std::size_t>{295});
  EXPECT_EQ(static_cast<unsigned char>(after[295]), static_cast<unsigned char>(before[295]) ^ 0x80);
  const auto ms = [](auto d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  };
  std::printf(
      "[ timing ] sheet, edit and Save by mouse %lld ms; restart and rediscovery %lld ms;"
      " byte 295: %02x -> %02x\n",
      static_cast<long long>(ms(saved - begun)), static_cast<long long>(ms(found - saved)),
      static_cast<unsigned char>(before[295]), static_cast<unsigned char>(after[295]));
}

// 1024 x 600: the sheet fits with its frame, and Cancel by mouse closes it without a write.
TEST_F(MouseOnlyWm, At1024x600TheSheetFitsAndCancelByMouseWritesNothing) {
  startDisplay(1024, 600);
  startSetup();
  ASSERT_NO_FATAL_FAILURE(openSheetByMouse());
  expectSheetOnScreen();
  auto cancel = find("Configure", "button", "Cancel");
  ASSERT_TRUE(cancel);
  ASSERT_NO_FATAL_FAILURE(click(*cancel));
  ASSERT_TRUE(waitFor([&] { return !find("Configure", "window", "Configure"); }, 5000))
      << "the sheet did not close on Cancel";
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(m_state / "gw1.cfg")) << "Cancel wrote the record";
  EXPECT_TRUE(find(kMainTitle, "row", "row 0")) << "the list lost the gateway";
}

}  // namespace
}  // namespace e2e
