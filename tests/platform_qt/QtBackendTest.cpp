/*
 * Drives the platform layer through real Qt event loops and checks what comes out: window
 * messages, timer ticks, socket notices, calls made by a worker thread and the filters of a file
 * dialog. Recorder is the observer in the message and socket tests. It logs what its window
 * procedure receives, with a time, and can act on the running loop from inside a message. Waits
 * have a time limit, so a lost event shows as a failed expectation.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "platform/qt/QtBackend.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/qt/QtEnvironment.h"

namespace {

// Registered during static initialisation, before the tests run. GoogleTest owns the environment
// from then on, so this pointer is for access only and must not be deleted.
vtest::QtEnvironment* g_env = static_cast<vtest::QtEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_platform_qt")));

struct Got {
  plat::UINT msg;
  plat::WPARAM w;
  plat::LPARAM l;
  // Counted from the Recorder's construction, not from the moment a timer was set.
  qint64 atMs;
};

class Recorder : public plat::Window {
 public:
  Recorder() { m_clock.start(); }
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM w, plat::LPARAM l) override {
    // Stored before the hook runs, so a hook that ends the loop leaves its own message in the log.
    got.push_back({msg, w, l, m_clock.elapsed()});
    // Calling an empty std::function would throw, and the first test sets no hook.
    if (then) then(msg);
    return 0;
  }
  std::vector<Got> got;
  std::function<void(plat::UINT)> then;
  QElapsedTimer m_clock;
};

// Runs Qt's own event loop (not the headless one) until `done` or the time limit.
bool spinQt(const std::function<bool()>& done, int limitMs) {
  return vtest::pumpQtUntil(done, limitMs);
}

TEST(QtBackend, PostedMessagesAndTimersArriveThroughQtsLoop) {
  Recorder wnd;
  plat::postMessage(&wnd, plat::WM_USER + 1, 7, 8);
  plat::postMessage(&wnd, plat::WM_USER + 2, 9, 10);
  plat::setTimer(&wnd, 1125, 50);
  // Five means two posted messages and three ticks. The assertion guards the fixed indices 0 to 4
  // used below.
  ASSERT_TRUE(spinQt([&] { return wnd.got.size() >= 5; }, 3000));
  plat::killTimer(&wnd, 1125);
  EXPECT_EQ(wnd.got[0].msg, plat::WM_USER + 1u);
  EXPECT_EQ(wnd.got[0].w, 7u);
  EXPECT_EQ(wnd.got[1].msg, plat::WM_USER + 2u);
  for (size_t i = 2; i < 5; ++i) {
    EXPECT_EQ(wnd.got[i].msg, plat::WM_TIMER);
    EXPECT_EQ(wnd.got[i].w, 1125u);
  }
  // Three ticks of a 50 ms timer take at least 150 ms.
  EXPECT_GE(wnd.got[4].atMs, 140);
}

TEST(QtBackend, ADatagramReachesAWindowInsideAModalDialogsLoop) {
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  const std::uint32_t lo = htonl(INADDR_LOOPBACK);
  plat::SOCKET rx = plat::net::udpSocket();
  // Port 0 lets the system pick a free port, which localPort then reads back for the sender.
  ASSERT_EQ(plat::net::bindTo(rx, lo, 0), 0);
  std::uint16_t port = plat::net::localPort(rx);
  plat::SOCKET tx = plat::net::udpSocket();

  QDialog dialog;
  Recorder wnd;
  wnd.then = [&](plat::UINT msg) {
    if (msg == 1224) dialog.accept();
  };
  ASSERT_TRUE(plat::asyncSelect(rx, &wnd, 1224, plat::FD_READ));
  // exec() blocks, so the send has to be scheduled beforehand; it fires inside the dialog's own
  // loop.
  QTimer::singleShot(30, [&] { plat::net::sendTo(tx, "ping", 4, lo, htons(port)); });
  QTimer::singleShot(3000, [&] { dialog.reject(); });  // bound: never hang the suite
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  ASSERT_EQ(wnd.got.size(), 1u);
  EXPECT_EQ(wnd.got[0].w, rx);
  EXPECT_EQ(wnd.got[0].l, plat::FD_READ);
  plat::net::closeSocket(rx);
  plat::net::closeSocket(tx);
  plat::net::wsaCleanup();
}

TEST(QtBackend, AWorkerReachesTheWindowThreadAndTheDialogsService) {
  g_env->ui().clear();
  std::thread::id shownOn;
  plat::Worker worker([&](plat::Worker&) {
    plat::messageBox(nullptr, "Not Found", "Find Device", plat::Icon::Exclamation);
    plat::invokeOnWindowThread([&] { shownOn = std::this_thread::get_id(); });
  });
  ASSERT_TRUE(spinQt([&] { return worker.finished(); }, 3000));
  // Joined only after the loop has seen the worker finish. Joining earlier would block the thread
  // that has to run the worker's call.
  worker.join();
  EXPECT_EQ(shownOn, std::this_thread::get_id());
  auto boxes = g_env->ui().boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Not Found");
  EXPECT_EQ(boxes[0].caption, "Find Device");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
}

// The file types as the Qt file dialog gets them: each description once, its patterns named once.
TEST(QtBackend, FileDialogsNameEachFileTypeOnce) {
  // "Text Files|*.txt" has no pattern in its description, so it is shown as "Text Files (*.txt)".
  // "BIN Files(*.bin)" already names its pattern and stays unchanged.
  struct Case {
    const char* filter;
    bool save;
    const char* defaultExt;
    QStringList shown;
  } cases[] = {
      {"Configuration Records(*.cfg)|*.cfg||", true, "cfg", {"Configuration Records(*.cfg)"}},
      {"Configuration Records(*.cfg)|*.cfg||", false, "", {"Configuration Records(*.cfg)"}},
      {"BIN Files(*.bin)|*.bin||", false, "", {"BIN Files(*.bin)"}},
      {"Text Files|*.txt|All Files|*.*||", true, "", {"Text Files (*.txt)", "All Files (*.*)"}},
  };
  plat::qt::QtUi ui;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    QStringList seen;
    int opened = 0;
    QTimer poll;
    // fileDialog does not return while its dialog is open, so this timer reads the filters from
    // within the modal loop and then rejects the dialog, which yields the empty result expected
    // below.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        ++opened;
        seen = dlg->nameFilters();
        dlg->reject();
      }
    });
    poll.start(20);
    QTimer::singleShot(5000, [] {  // bounded: whatever opened is closed
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    plat::FileDialogRequest req;
    req.save = c.save;
    req.filter = c.filter;
    req.defaultExt = c.defaultExt;
    req.suggestedName = "x";
    EXPECT_FALSE(ui.fileDialog(req).has_value());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(seen, c.shown);
  }
}

}  // namespace
