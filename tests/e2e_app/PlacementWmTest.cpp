// The real setup under a window manager that frames its windows (openbox on Xvfb), in the PC
// namespace of a virtual LAN: the window placement survives start and Exit unchanged, and the
// first run's window is 300 x 300 frame included. Skipped, naming what is missing, without
// Xvfb, openbox, xdotool or the X utilities xwininfo, xprop and xdpyinfo.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/qt/E2eAppFixture.h"

namespace e2e {
namespace {

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t start(const std::vector<std::string>& argv, const std::string& display) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    ::execvp(args[0], args.data());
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

class PlacementWm : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    // The real setup on X loads Xlib, xcb and Qt's xcb platform, none of them built with the
    // sanitizer: their own threads and allocations would be reported as setup's. The normal
    // build runs this test.
    GTEST_SKIP() << "setup on a real X server is checked in the build without sanitizers";
#endif
    for (const char* p : {"Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "xdpyinfo"})
      if (!onPath(p)) GTEST_SKIP() << p << " is not installed";
    m_display = ":" + std::to_string(90 + ::getpid() % 100);
    m_xvfb =
        start({"Xvfb", m_display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"}, m_display);
    ASSERT_TRUE(waitFor([&] { return x("xdpyinfo >/dev/null 2>&1 || xwininfo -root") == 0; }));
    m_wm = start({"openbox"}, m_display);
    ASSERT_TRUE(
        waitFor([&] { return x("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q id") == 0; }));
    startLan({{}});
    std::filesystem::create_directories(m_dir / "config/vornet");
  }
  void TearDown() override {
    stopProcess(m_wm);
    stopProcess(m_xvfb);
    E2eApp::TearDown();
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
  static bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 100; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // One run: start, wait until it is framed, measure the frame, File > Exit by keyboard.
  // Returns the outer size "WxH" the window had.
  std::string runOnce() {
    const pid_t pid = m_lan->spawn("pc",
                                   {"/usr/bin/env", "DISPLAY=" + m_display, "QT_QPA_PLATFORM=xcb",
                                    "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                                    "VORNET_HOST_ADDR=192.168.0.200", VirtualLan::binary("setup")},
                                   (m_dir / "setup.log").string());
    EXPECT_GT(pid, 0);
    std::string wid;
    waitFor([&] {
      return x("xdotool search --sync --onlyvisible --name \"Norvik GX-410\" | head -1", &wid) ==
                 0 &&
             !wid.empty();
    });
    while (!wid.empty() && wid.back() == '\n') wid.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::string geometry;
    x("xwininfo -id " + wid + " | grep -E \"Width|Height\"", &geometry);
    std::string extents;
    x("xprop -id " + wid + " _NET_FRAME_EXTENTS", &extents);
    x("xdotool windowactivate --sync " + wid + "; xdotool key alt+f; sleep 0.5; xdotool key x");
    EXPECT_EQ(m_lan->wait(pid, std::chrono::seconds(10)), 0) << "setup did not end by Exit";
    int w = 0, h = 0, l = 0, r = 0, t = 0, b = 0;
    std::sscanf(geometry.c_str(), " Width: %d Height: %d", &w, &h);
    std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &l, &r, &t, &b);
    return std::to_string(w + l + r) + "x" + std::to_string(h + t + b);
  }
  std::string m_display;
  pid_t m_xvfb = -1, m_wm = -1;
};

TEST_F(PlacementWm, StartAndExitLeaveTheProfileAsItWasAndTheFirstRunIs300By300) {
  const auto profile = m_dir / "config/vornet/win.ini";
  EXPECT_EQ(runOnce(), "300x300") << "the first run's outer size";
  const std::string stored = "[ostra_tl3300]\nwidth=400\nheight=300\nleft=100\ntop=100\n";
  std::ofstream(profile, std::ios::binary) << stored;
  for (int run = 0; run < 3; ++run) {
    EXPECT_EQ(runOnce(), "400x300") << run;
    EXPECT_EQ(readFile(profile), stored) << "after run " << run;
  }
}

// A position far off every screen neither hides the window nor hangs setup at Exit.
TEST_F(PlacementWm, ANegativeOrHugePositionStillEndsAtOnce) {
  const auto profile = m_dir / "config/vornet/win.ini";
  for (const char* left : {"-2147483648", "2147483647", "-40000"}) {
    std::ofstream(profile, std::ios::binary)
        << "[ostra_tl3300]\nwidth=400\nheight=300\nleft=" << left << "\ntop=10\n";
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(runOnce(), "400x300") << left;
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(12)) << left;
  }
}

}  // namespace
}  // namespace e2e
