// What the operator sees during the restart wait, read from the frame's backing store at each of
// the wait's once-a-second repaints: the window thread is blocked then, so only what the wait
// itself paints is there.
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <set>

#include "tests/support/qt/E2eAppFixture.h"

namespace e2e {
namespace {

// The scripted dialogs service, which also takes a picture of the frame's window (as the window
// system has it) whenever the main frame is repainted.
class FrameShots : public plat::ScriptedUi {
 public:
  void repaint(plat::HWND wnd) override {
    plat::ScriptedUi::repaint(wnd);
    if (!wnd && frame) {
      shots.push_back(frame->screen()->grabWindow(frame->winId()).toImage());
      statusTexts.push_back(frame->statusText());
      servedDuringWait.push_back(served);
      // Something for the event loop to serve; the wait must not serve it.
      QTimer::singleShot(0, [this] { ++served; });
    }
  }
  CMainFrame* frame = nullptr;
  std::vector<QImage> shots;
  std::vector<QString> statusTexts;
  std::vector<int> servedDuringWait;  // events served before each repaint
  int served = 0;
};

// The number of colours in a part of a picture.
std::size_t colours(const QImage& image, const QRect& part) {
  std::set<QRgb> seen;
  for (int y = part.top(); y <= part.bottom(); ++y)
    for (int x = part.left(); x <= part.right(); ++x) seen.insert(image.pixel(x, y));
  return seen.size();
}

class RestartWait : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
    plat::useVirtualClock(true, 100);
    plat::setUi(&m_shots);
  }
  void TearDown() override {
    plat::setUi(&apptest::QtEnvironment::ui());
    E2eApp::TearDown();
  }
  FrameShots m_shots;
};

TEST_F(RestartWait, EverySecondTheFrameShowsTheEmptyListAndTheSavingText) {
  startLan({{"--restart-ms", "1000"}, {"--name", "Second-GW"}});
  openView();
  ASSERT_TRUE(waitListed(2));
  apptest::spinQt([] { return false; }, 200);  // painted with both rows
  m_shots.frame = m_frame.get();
  QTreeView* rows = list().reportView();
  const QRect viewport(rows->viewport()->mapTo(m_frame.get(), QPoint(0, 0)),
                       rows->viewport()->size());
  const QRect status(m_frame->statusBar()->mapTo(m_frame.get(), QPoint(0, 0)),
                     m_frame->statusBar()->size());
  const QImage before = m_frame->screen()->grabWindow(m_frame->winId()).toImage();
  ASSERT_GT(colours(before, viewport), 2u) << "the rows are painted";

  m_shots.answerNext(plat::Answer::Ok);
  view().onCommand(32779);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 5000));
  ASSERT_GE(m_shots.shots.size(), 15u);
  for (std::size_t i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    const QImage& shot = m_shots.shots[i];
    EXPECT_EQ(colours(shot, viewport), 1u) << "no row of the list left on the screen";
    EXPECT_EQ(m_shots.statusTexts[i], "Device Saving ... Please wait for a while ...");
    EXPECT_EQ(m_shots.servedDuringWait[i], 0) << "the window thread serves nothing meanwhile";
    EXPECT_EQ(shot.copy(status).convertToFormat(QImage::Format_RGB32),
              m_frame->statusBar()->grab().toImage().convertToFormat(QImage::Format_RGB32))
        << "the status bar as it is now";
  }
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 20000));
}

}  // namespace
}  // namespace e2e
