// Arbitrary datagrams into the reply handling: every command code and every length. The
// datagram lies in a buffer of exactly its size, so a read past its end is caught.
//
// Input: byte 0 chooses the command byte (0 keeps the datagram's own), byte 1 bit 0 makes the
// user-list page the awaited one, bit 1 sends the datagram over loopback and lets Receive read
// it (its own checks and the cut at 1500 bytes), bit 2 makes it a reply that was asked for,
// the rest is the datagram.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace {

// The library's receiving socket and a plain one that plays the gateway, both on loopback.
plat::SOCKET g_rx = 0;
int g_peer = -1;
sockaddr_in g_rxAddr{};

void openLoopbackPair() {
  if (plat::net::wsaStartup(0x0101) != 0) return;
  plat::SOCKET s = plat::net::udpSocket();
  if (s == plat::net::INVALID_SOCKET) return;
  if (plat::net::bindTo(s, htonl(INADDR_LOOPBACK), 0) != 0) return;
  g_peer = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (g_peer < 0) return;
  int big = 1 << 20;
  ::setsockopt(g_peer, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  g_rxAddr.sin_family = AF_INET;
  g_rxAddr.sin_port = htons(plat::net::localPort(s));
  g_rxAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  g_rx = s;
}

bool setUp() {
  plat::bindToCurrentThread();
  openLoopbackPair();
  // Nothing may reach a real interface: every send (the automatic paging) is swallowed.
  plat::net::FaultHooks h;
  h.send = [](plat::SOCKET, const void*, int len, std::uint32_t, std::uint16_t) {
    return std::optional<int>(len);
  };
  plat::net::setFaultHooks(h);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = setUp();
  (void)ready;
  if (size < 2) return 0;
  std::size_t len = size - 2;
  std::unique_ptr<std::uint8_t[]> datagram(new std::uint8_t[len ? len : 1]);
  std::memcpy(datagram.get(), data + 2, len);
  if (data[0] != 0 && len > 10) datagram[10] = data[0];
  if ((data[1] & 1) && len >= 14)
    expectUsrNdx = static_cast<std::int16_t>(datagram[12] | (datagram[13] << 8));

  // Bit 2: the datagram comes from the selected gateway and the socket asked it for this
  // reply; without that the reply handling drops every addressed reply before parsing it.
  if ((data[1] & 4) && len >= 12) {
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, datagram.get() + 4, 6);
    std::uint8_t request[16] = {};
    Set_Header(reinterpret_cast<Setup_Header*>(request), 1);
    request[10] = datagram[10] & 0x7F;
    for (plat::SOCKET s : {plat::SOCKET{0}, g_rx}) DATAGRAM_Tx(s, request, 16, 0xFFFFFFFFu);
  }

  std::int32_t cmdState[CMD_STATE_SLOTS] = {1, 1, 1, 1, 1};
  if ((data[1] & 2) && g_rx != 0) {
    // Loopback delivers at once; a datagram that did not go out leaves Receive nothing to
    // read, which is a path of its own.
    ::sendto(g_peer, datagram.get(), len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&g_rxAddr),
             sizeof g_rxAddr);
    Receive(g_rx, 0, nullptr, cmdState);
    // Nothing may be left over for the next input.
    std::uint8_t sink[16];
    while (plat::net::recvFrom(g_rx, sink, sizeof sink, nullptr, nullptr) >= 0) {
    }
  } else {
    // Socket 0 is no socket: even a send that slipped past the hook would go nowhere.
    OnAck(0, datagram.get(), static_cast<unsigned>(len), nullptr, cmdState);
  }

  // Keep the process's state bounded from one input to the next.
  Remove_usrBrowseList();
  if (deviceList_Count() >= DEVICE_SLOTS) {
    Cls_devices();
    Del_deviceList();
  }
  plat::killTimer(nullptr, TIMER_USER_PAGE);
  plat::processEvents();
  return 0;
}
