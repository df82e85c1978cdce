#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"
#include "tests/support/qt/QtEnvironment.h"
#include "tests/support/qt/QtMessageGuard.h"

namespace {

// A window whose timer handler closes its socket and then runs a nested loop, as a sequencer
// step does when it ends an exchange and opens a dialog.
class ClosingWindow : public plat::Window {
 public:
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM w, plat::LPARAM) override {
    if (msg != plat::WM_TIMER || w != 1125) return 0;
    plat::killTimer(this, 1125);
    plat::net::closeSocket(socket);
    closed = true;
    QEventLoop nested;
    QTimer::singleShot(200, &nested, &QEventLoop::quit);
    nested.exec();
    return 0;
  }
  plat::SOCKET socket = plat::net::INVALID_SOCKET;
  bool closed = false;
};

TEST(SocketNotifier, ASocketClosedBeforeANestedLoopLeavesNoNotifierBehind) {
  vtest::ExpectQtMessage invalid("QSocketNotifier");
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  ClosingWindow wnd;
  wnd.socket = plat::net::udpSocket();
  ASSERT_EQ(plat::net::bindTo(wnd.socket, htonl(INADDR_LOOPBACK), 0), 0);
  ASSERT_TRUE(plat::asyncSelect(wnd.socket, &wnd, 1224, plat::FD_READ));
  plat::setTimer(&wnd, 1125, 20);
  ASSERT_TRUE(vtest::pumpQtUntil([&] { return wnd.closed; }, 3000));
  vtest::pumpQtUntil([] { return false; }, 50);
  EXPECT_EQ(invalid.count(), 0);
  plat::net::wsaCleanup();
}

}  // namespace
