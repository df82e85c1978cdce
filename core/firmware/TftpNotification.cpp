#include "core/firmware/TftpNotification.h"

#include <cstdint>

#include "link/Vornet_lib.h"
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
    if (n >= 0)
      engine.datagram(which, TFTP_RxBuf, n, from, port);
    else if (plat::net::lastError() != plat::net::WSAEWOULDBLOCK)
      engine.receiveFailed(which, -2);
  }
  if (event & plat::FD_WRITE) engine.writable(which);
}
