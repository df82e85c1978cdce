/*
 * Turns window messages into calls on a TftpEngine and an UpgradeSequence. deliverUpgradeMessage
 * sorts timer messages by id and passes socket messages, with the socket's role, to
 * deliverTftpNotification, which splits lParam into an error half and an event half. Received
 * bytes go through the shared TFTP_RxBuf, which the next receive overwrites.
 */
#include "core/firmware/TftpNotification.h"

#include <cstdint>

#include "core/firmware/UpgradeSequence.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

void deliverTftpNotification(TftpEngine& engine, TftpEngine::Socket which, plat::WPARAM wParam,
                             plat::LPARAM lParam) {
  if (plat::hiWord(lParam) != 0) {
    engine.asyncError(which);
    return;
  }
  const auto s = static_cast<plat::SOCKET>(wParam);
  const long event = plat::loWord(lParam);
  if (event & plat::FD_READ) {
    std::uint32_t from = 0;
    std::uint16_t port = 0;
    const int n = plat::net::recvFrom(s, TFTP_RxBuf, sizeof TFTP_RxBuf, &from, &port);
    // Zero is an empty datagram, which UDP permits, and still goes to the engine.
    if (n >= 0)
      engine.datagram(which, TFTP_RxBuf, n, from, port);
    else if (plat::net::lastError() != plat::net::WSAEWOULDBLOCK)
      engine.receiveFailed(which, -2);
  }
  if (event & plat::FD_WRITE) engine.writable(which);
}

bool deliverUpgradeMessage(plat::HWND wnd, TftpEngine& engine, UpgradeSequence& sequence,
                           plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case WM_TFTP_SOCKET:
      deliverTftpNotification(engine, TftpEngine::Socket::Request, wParam, lParam);
      return true;
    case WM_TFTP_DATA_SOCKET:
      deliverTftpNotification(engine, TftpEngine::Socket::Data, wParam, lParam);
      return true;
    case plat::WM_TIMER:
      if (wParam == TIMER_TFTP) {
        engine.tick();
      } else if (wParam == UpgradeSequence::kTimerId) {
        // One shot: the sequence schedules its next wait itself.
        plat::killTimer(wnd, UpgradeSequence::kTimerId);
        // Called after the kill, because it may schedule the next wait under the same id, which a
        // later kill would cancel.
        sequence.timerFired();
      } else {
        plat::killTimer(wnd, static_cast<plat::UINT>(wParam));
      }
      return true;
    default:
      return false;
  }
}
