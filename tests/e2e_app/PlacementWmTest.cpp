// The real setup under a window manager that frames its windows (openbox on Xvfb), in the PC
// namespace of a virtual LAN: the window placement survives start and Exit unchanged, and the
// first run's window is 300 x 300 frame included. Skipped, naming what is missing, without
// Xvfb, openbox, xdotool or the X utilities xwininfo and xprop.
#include <fstream>
#include <iterator>
#include <sstream>

#include "tests/support/XSession.h"
#include "tests/support/qt/E2eAppFixture.h"

namespace e2e {
namespace {

using vtest::XSession;

const char kMainTitle[] = "Norvik GX-410 - Setup";

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class PlacementWm : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
    if (const auto why = XSession::skipReason({"Xvfb", "openbox", "xdotool", "xwininfo", "xprop"});
        !why.empty())
      GTEST_SKIP() << why;
    ASSERT_EQ(m_x.start(1024, 768), "");
    startLan({{}});
    std::filesystem::create_directories(m_dir / "config/vornet");
  }
  void TearDown() override {
    m_x.stop();
    E2eApp::TearDown();
  }
  int x(const std::string& command, std::string* out = nullptr) { return m_x.x(command, out); }
  // One run: start, wait until it is framed, measure the frame, File > Exit by keyboard.
  // Returns the outer size "WxH" the window had.
  std::string runOnce() {
    const pid_t pid =
        m_lan->spawn("pc",
                     {"/usr/bin/env", "DISPLAY=" + m_x.display(), "QT_QPA_PLATFORM=xcb",
                      "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                      "VORNET_HOST_ADDR=192.168.0.200", VirtualLan::binary("setup")},
                     (m_dir / "setup.log").string());
    EXPECT_GT(pid, 0);
    std::string last;
    EXPECT_TRUE(m_x.waitSettled(kMainTitle, 15000, &last)) << "the window did not settle: " << last;
    const std::string wid = m_x.windowId(kMainTitle);
    const vtest::Rect client = m_x.client(wid);
    const vtest::FrameExtents e = m_x.frameExtents(wid).value_or(vtest::FrameExtents{});
    x("xdotool windowactivate --sync " + wid + "; xdotool key alt+f; sleep 0.5; xdotool key x");
    EXPECT_EQ(m_lan->wait(pid, std::chrono::seconds(10)), 0) << "setup did not end by Exit";
    return std::to_string(client.w + e.left + e.right) + "x" +
           std::to_string(client.h + e.top + e.bottom);
  }
  XSession m_x;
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
