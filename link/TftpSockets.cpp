// The server side's sockets of a firmware upgrade: the request socket on port 69 and one data
// socket per transfer. Nothing of TFTP itself lives here.
#include "link/Vornet_lib.h"

#include "link/LinkInternal.h"
#include "link/NetInterfaces.h"
#include "link/TftpSockets.h"

#include <cstdio>

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"

namespace {

constexpr char kModuleName[] = "Vornet_lib";

void stopBox(const char* text) { plat::messageBox(nullptr, text, kModuleName, plat::Icon::Stop); }

void socketFailedBox() {
  char text[64];
  std::snprintf(text, sizeof text, "Failed to open the datagram socket #%d",
                plat::net::lastError());
  stopBox(text);
}

plat::SOCKET openRequestSocket(plat::HWND hWnd, std::uint32_t host);

}  // namespace

plat::SOCKET TFTP_DSocket_Open(plat::HWND hWnd, std::uint32_t* pcAddr) {
  if (plat::net::wsaStartup(0x0101) != 0) {
    stopBox("Can't find WinSock.DLL");
    return 0;
  }
  auto host = plat::net::hostAddress();
  // The gateway fetches from the address of the interface it answered on.
  if (host) host = pcAddressFor(&ThisDevice_mem);
  *pcAddr = host.value_or(0);
  // Without an address of its own the PC cannot be reached: fail as for a missing socket,
  // without a message.
  if (!host) return 0;
  return openRequestSocket(hWnd, *host);
}

plat::SOCKET TFTP_DSocket_OpenAt(plat::HWND hWnd, std::uint32_t pcAddr) {
  if (plat::net::wsaStartup(0x0101) != 0) {
    stopBox("Can't find WinSock.DLL");
    return 0;
  }
  return openRequestSocket(hWnd, pcAddr);
}

namespace {

plat::SOCKET openRequestSocket(plat::HWND hWnd, std::uint32_t host) {
  plat::SOCKET s = plat::net::udpSocket();
  if (s == plat::net::INVALID_SOCKET) {
    socketFailedBox();
    return 0;
  }
  if (!plat::asyncSelect(s, hWnd, WM_TFTP_SOCKET, TFTP_SELECT_EVENTS)) {
    plat::net::closeSocket(s);
    return 0;
  }
  // With port 69 taken the socket is still returned unbound; the reason is kept for the front
  // ends (tftpPortProblem), which would otherwise report the gateway's silence.
  vornet::link::noteTftpBind(plat::net::bindTo(s, host, TFTP_PORT) != 0 ? plat::net::lastError()
                                                                        : 0);
  return s;
}

}  // namespace

plat::SOCKET OpenDataSocket(std::uint32_t pcAddr, plat::HWND hWnd) {
  plat::SOCKET s = plat::net::udpSocket();
  if (s == plat::net::INVALID_SOCKET) {
    socketFailedBox();
    return 0;
  }
  if (!plat::asyncSelect(s, hWnd, WM_TFTP_DATA_SOCKET, TFTP_SELECT_EVENTS)) {
    plat::net::closeSocket(s);
    stopBox("Fail to add DATA_ASYNC event!");
    return 0;
  }
  // Port 0: the platform picks a free port, the transfer's identifier on the server side.
  if (plat::net::bindTo(s, pcAddr, 0) != 0) {
    plat::net::closeSocket(s);
    stopBox("DATA socket bind error!");
    return 0;
  }
  return s;
}

int TFTP_DATAGRAM_Tx(plat::SOCKET s, const void* data, int len, std::uint32_t addr,
                     std::uint16_t portNet) {
  int n = plat::net::sendTo(s, data, len, addr, portNet);
  if (n >= 0) return n;
  // The caller sends again on the socket's write notification.
  if (plat::net::lastError() == plat::net::WSAEWOULDBLOCK) return 0;
  for (int retry = 0; retry < 3; ++retry) {
    n = plat::net::sendTo(s, data, len, addr, portNet);
    if (n >= 0) return n;
    plat::sleepMs(1000);
  }
  return -2;
}

int TFTP_CloseSocket(plat::SOCKET* first, plat::SOCKET* second) {
  if (*first == 0) return 0;
  plat::net::closeSocket(*first);
  *first = 0;
  if (*second == 0) return 0;
  plat::net::closeSocket(*second);
  *second = 0;
  plat::net::wsaCleanup();  // a failure is only recorded as the last error
  return 1;
}
