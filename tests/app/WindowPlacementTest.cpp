// The main window's placement in the profile: the window rectangle (frame included) is what
// is stored and what comes back, and a stored size never exceeds the screens.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <filesystem>
#include <memory>

#include "app/CMainFrame.h"
#include "app/WindowPlacement.h"
#include "platform/Profile.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/AppHarness.h"

namespace fs = std::filesystem;

namespace {

// Gives a test its own win.ini and keeps the frame under test. m_tmp is declared before m_frame,
// so the folder outlives the frame even when members are destroyed without TearDown.
class WindowPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.path();
    plat::setProfilePath((m_dir / "win.ini").string());
    apptest::QtEnvironment::ui().clear();
  }
  void TearDown() override {
    // The frame goes first, while the profile path still names the temporary file, so anything it
    // might save on its way out stays there.
    m_frame.reset();
    plat::setProfilePath("");
  }
  // Sizes are passed as text and written unchanged. A failed ASSERT here returns from this helper
  // only, and the calling test runs on.
  static void store(int left, int top, const std::string& width, const std::string& height) {
    ASSERT_TRUE(plat::writeProfileStrings("ostra_tl3300", {{"width", width},
                                                           {"height", height},
                                                           {"left", std::to_string(left)},
                                                           {"top", std::to_string(top)}}));
  }
  // The fallback "missing" cannot equal a stored number, so an absent key fails the comparison.
  static std::string stored(const char* key) {
    return plat::getProfileString("ostra_tl3300", key, "missing");
  }

  TempDir m_tmp{"vornet-placement"};
  fs::path m_dir;
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(WindowPlacementTest, TheWindowRectangleRoundTripsThroughTheProfile) {
  store(30, 40, "402", "325");
  m_frame = std::make_unique<CMainFrame>();
  EXPECT_EQ(m_frame->frameGeometry(), QRect(30, 40, 402, 325));
  // The frame is drawn around the client area: the client is smaller than what was stored.
  EXPECT_LT(m_frame->width(), 402);

  m_frame->move(60, 70);
  // A window system may apply a move later, so the test waits up to two seconds for it before
  // closing. pos() includes the frame, as frameGeometry() does.
  ASSERT_TRUE(apptest::spinQt([&] { return m_frame->pos() == QPoint(60, 70); }, 2000));
  m_frame->close();
  EXPECT_EQ(stored("width"), "402");
  EXPECT_EQ(stored("height"), "325");
  EXPECT_EQ(stored("left"), "60");
  EXPECT_EQ(stored("top"), "70");

  // Opened again, the same rectangle.
  m_frame = std::make_unique<CMainFrame>();
  // The new frame is built before the assignment destroys the closed one, so the values must
  // already have been saved by then.
  EXPECT_EQ(m_frame->frameGeometry(), QRect(60, 70, 402, 325));
}

TEST_F(WindowPlacementTest, AStoredSizeIsClampedToTheScreens) {
  // virtualGeometry() spans the whole virtual desktop, not just the primary screen.
  const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
  store(0, 0, "2147483647", "99999999");
  m_frame = std::make_unique<CMainFrame>();
  EXPECT_EQ(m_frame->frameGeometry().size(), screens.size());
}

TEST_F(WindowPlacementTest, ClampKeepsSizesWithinZeroAndTheScreens) {
  struct Case {
    int width, height, wantWidth, wantHeight;
  } cases[] = {
      {300, 300, 300, 300},
      {2147483647, 2147483647, 1920, 1080},
      {1920, 1081, 1920, 1080},
      {-5, -2147483647 - 1, 0, 0},
  };
  // Limits are arguments here, so the result does not depend on a real screen. Width and height
  // are clamped separately: 1920x1081 keeps its width and loses one row. The position 7, 9 passes
  // through unchanged.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    WindowPlacement p = clampToScreens({7, 9, c.width, c.height}, 1920, 1080);
    EXPECT_EQ(p.left, 7);
    EXPECT_EQ(p.top, 9);
    EXPECT_EQ(p.width, c.wantWidth);
    EXPECT_EQ(p.height, c.wantHeight);
  }
}

}  // namespace
