// The X session of the GUI tests: two at once must never share a server (a test on the other's
// screen would measure the wrong windows), a child must see its session's display, and stop()
// must leave no server behind.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <tuple>

#include "tests/support/TempDir.h"
#include "tests/support/XSession.h"

namespace {

bool serverAnswers(const std::string& display) {
  return std::system(
             ("DISPLAY=" + display + " timeout 5 xwininfo -root >/dev/null 2>&1").c_str()) == 0;
}

TEST(XSession, TwoAtOnceHaveServersOfTheirOwnAndStopLeavesNone) {
  if (const auto why = vtest::XSession::skipReason({"Xvfb", "openbox", "xprop", "xwininfo"});
      !why.empty())
    GTEST_SKIP() << why;
  vtest::XSession small, large;
  ASSERT_EQ(small.start(800, 600), "");
  ASSERT_EQ(large.start(1024, 768), "");
  ASSERT_NE(small.display(), large.display());

  for (const auto& [session, width, height] :
       {std::tuple{&small, "800", "600"}, std::tuple{&large, "1024", "768"}}) {
    std::string root;
    ASSERT_EQ(session->x("xwininfo -root", &root), 0);
    EXPECT_NE(root.find(std::string("Width: ") + width + "\n"), std::string::npos) << root;
    EXPECT_NE(root.find(std::string("Height: ") + height + "\n"), std::string::npos) << root;
    // openbox runs on it and on no other display.
    std::string wm;
    EXPECT_EQ(session->x("xprop -root _NET_SUPPORTING_WM_CHECK", &wm), 0);
    EXPECT_NE(wm.find("window id"), std::string::npos) << wm;
  }

  TempDir dir("xsession-test");
  const auto file = dir.path() / "display";
  const pid_t child =
      small.startQuiet({"sh", "-c", "printf %s \"$DISPLAY\" >" + file.string() + "; echo noise"});
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), small.display());
  EXPECT_EQ(small.startQuiet({"no-such-program-here"}), -1);

  const std::string gone = small.display();
  small.stop();
  EXPECT_EQ(small.display(), "");
  EXPECT_FALSE(serverAnswers(gone)) << gone << " still answers after stop()";
  EXPECT_TRUE(serverAnswers(large.display())) << "stopping one session stopped the other";
}

}  // namespace
