// The setup datagram protocol: the setup socket, requests through the transmit buffer, and the
// filing of replies.
#include "link/Vornet_lib.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include "link/LinkInternal.h"
#include "link/NetInterfaces.h"
#include "link/SetupSlots.h"
#include "link/StatusWord.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"

using namespace vornet::link;

namespace {

constexpr char kModuleName[] = "Vornet_lib";

// The library's own transmit buffer: a header and room for one Configuration. Guarded by
// linkMutex().
struct TxBuffer {
  std::uint8_t bytes[CONFIG_DATAGRAM_SIZE] = {};
  int len = 0;
};
TxBuffer g_tx;

// The arrival of the datagram that Receive hands to OnAck on this thread; OnAck called
// directly files without one.
thread_local const DeviceArrival* t_arrival = nullptr;

std::uint8_t* headerCommand(std::uint8_t* datagram) {
  return datagram + offsetof(Setup_Header, command);
}

bool txLocked(plat::SOCKET s, const void* data, int len);

// Builds the request for the user page at `index` in the transmit buffer, sends it and leaves a
// copy in Glb_RxBuf for the window's retry timer. Caller holds linkMutex().
void requestUserPageLocked(plat::SOCKET s, std::uint16_t index) {
  std::uint8_t* b = g_tx.bytes;
  putLe16(b + UserPageOffset::first, index);
  // The buffer may still hold configuration bytes from an earlier CMD_SET_CONFIG.
  putLe16(b + UserPageOffset::count, 0);
  g_tx.len = static_cast<int>(USER_PAGE_REQUEST_SIZE);
  Set_Header(reinterpret_cast<Setup_Header*>(b), 1);
  *headerCommand(b) = CMD_USER_LIST;
  b[offsetof(Setup_Header, reserved)] = 0;
  txLocked(s, b, g_tx.len);
  std::memcpy(Glb_RxBuf + RxBufOffset::pageRequest, b, USER_PAGE_REQUEST_SIZE);
  Glb_RxLen = static_cast<std::int32_t>(USER_PAGE_REQUEST_SIZE);
}

// A discovery reply is 98 bytes. A gateway that pads its frame pads with zeros; anything else
// past the record (random bytes behind a valid header) is not a gateway's reply.
bool discoveryReplyLength(const std::uint8_t* d, std::size_t len) {
  if (len < DISCOVER_REPLY_SIZE) return false;
  for (std::size_t i = DISCOVER_REPLY_SIZE; i < len; ++i)
    if (d[i] != 0) return false;
  return true;
}

void fileDiscoveryReply(plat::SOCKET s, const std::uint8_t* d, std::size_t len) {
  if (!discoveryReplyLength(d, len)) return;
  device_info dev;
  std::memcpy(&dev, d + SETUP_HEADER_SIZE, sizeof dev);
  const DeviceArrival* arrival = t_arrival;
  // With one interface chosen, a gateway behind another one is not the operator's.
  if (arrival && !acceptArrival(s, {arrival->ifIndex, arrival->localAddr})) {
    noteForeign(*arrival);
    return;
  }
  std::lock_guard lock(linkMutex());
  if (!lookUpDevListLocked(dev)) addToDevListLocked(dev, arrival);
}

void fileUserPage(plat::SOCKET s, const std::uint8_t* d, std::size_t len, plat::HWND hWnd,
                  std::int32_t* cmdState) {
  if (len < USER_PAGE_REQUEST_SIZE) return;
  int next;
  {
    std::lock_guard lock(linkMutex());
    next = unpackUserPageLocked(d, len);
    if (next == kPagingAtLimit) {
      // The list is full: end the paging as an end page would, without a lease clock.
      cmdState[CMD_SLOT_USER_PAGE] = CMD_STATE_GAVE_UP;
    } else if (next > 0) {
      expectUsrNdx = static_cast<std::int16_t>(next);
      cmdState[CMD_SLOT_USER_PAGE] = USER_PAGE_RETRIES;
      requestUserPageLocked(s, static_cast<std::uint16_t>(expectUsrNdx));
    } else if (next == 0) {
      cmdState[CMD_SLOT_USER_PAGE] = CMD_STATE_GAVE_UP;
      // The end page carries the gateway's lease clock; the user list dialog reads it here.
      if (len >= USER_PAGE_REQUEST_SIZE + 4) {
        std::uint32_t clock = getLe32(d + USER_PAGE_REQUEST_SIZE);
        std::memcpy(Glb_RxBuf + RxBufOffset::leaseClock, &clock, sizeof clock);
      }
    }
  }
  // Outside the lock: the timer belongs to the window.
  if (next > 0) plat::setTimer(hWnd, TIMER_USER_PAGE, USER_PAGE_PERIOD_MS);
}

void fileFwStatus(const std::uint8_t* d, std::size_t len) {
  if (len < FW_STATUS_REPLY_MIN) return;
  // The upgrade worker polls this word on its own thread.
  fwStatusWordRef().store(getLe16(d + FwStatusOffset::status));
}

void fileSessionTable(plat::SOCKET s, const std::uint8_t* d, std::size_t len, plat::HWND hWnd) {
  if (len < SESSION_REPLY_MIN) return;
  std::size_t tableLen = len - SessionReplyOffset::table;
  if (tableLen > sizeof Glb_RxBuf) tableLen = sizeof Glb_RxBuf;
  // Entries that do not all lie inside the datagram: dropped whole, like a user page.
  std::size_t entries = getLe16(d + SessionReplyOffset::entries);
  if (4 + entries * SESSION_ENTRY_SIZE > tableLen) return;
  // One table per request: a duplicate, or a table that another PC's request drew, would be
  // added to the counts a second time.
  if (!takeSessionTable(s, d, len)) return;
  std::memcpy(Glb_RxBuf + RxBufOffset::sessionTable, d + SessionReplyOffset::table, tableLen);
  Glb_RxLen = static_cast<std::int32_t>(tableLen);
  plat::postMessage(hWnd, WM_SESSION_TABLE, d[SessionReplyOffset::kind],
                    d[SessionReplyOffset::length]);
}

// Replies to the requests that name one gateway; only those carry that gateway's data.
bool isAddressedReply(std::uint8_t code) {
  switch (code) {
    case CMD_GET_CONFIG:
    case CMD_SET_CONFIG:
    case CMD_USER_LIST:
    case CMD_FACTORY_RESET:
    case CMD_FW_STATUS:
    case CMD_SESSION_LIST:
      return true;
    default:
      return false;
  }
}

// Every PC hears every gateway's replies, to every PC's requests: a reply counts only when it
// comes from the gateway in ThisDevice_mem and this socket asked that gateway for it.
bool fromTheAskedGateway(plat::SOCKET s, std::uint8_t code, const std::uint8_t* d,
                         std::size_t len) {
  const std::uint8_t* selected = ThisDevice_mem.protected_info.LAN_node_addr;
  const std::uint8_t* sender = d + offsetof(Setup_Header, target);
  if (std::memcmp(sender, selected, 6) != 0) return false;
  // A configuration names its own gateway too: a record of another gateway is never filed.
  constexpr std::size_t kRecordLanMac = SETUP_HEADER_SIZE + 8;
  if (code == CMD_GET_CONFIG &&
      (len < kRecordLanMac + 6 || std::memcmp(d + kRecordLanMac, selected, 6) != 0))
    return false;
  if (!askedFor(s, code, selected)) return false;
  // Only from the chosen interfaces, and only from the interface the gateway answered its
  // discovery on: a copy that a second interface brings in (two ports on one LAN) is the same
  // answer again, and a table counted twice is a wrong table.
  const DeviceArrival* arrival = t_arrival;
  DeviceArrival known;
  bool haveKnown;
  {
    std::lock_guard lock(linkMutex());
    // While the registry is empty (programming, a restart wait) the gateway's earlier answer
    // still tells where it is: a device that answers alone as it from elsewhere is not it.
    haveKnown = arrivalOfLocked(ThisDevice_mem, &known) || keptRouteLocked(selected, &known);
  }
  if (arrival) {
    if (!acceptArrival(s, {arrival->ifIndex, arrival->localAddr})) return false;
    if (haveKnown && known.ifIndex != 0 && known.ifIndex != arrival->ifIndex) return false;
  }
  // Anyone on the LAN can answer as this gateway (its MAC is in every reply it broadcasts):
  // a second, different answer to the same request, or one from another address, means two
  // devices claim it, and neither answer is used from then on.
  const bool consistent = consistentReply(s, code, d, len, arrival ? arrival->fromAddr : 0,
                                          haveKnown ? known.fromAddr : 0);
  if (code == CMD_FW_STATUS && conflictFor(s, sender) != 0) noteFwStatusConflict();
  return consistent;
}

}  // namespace

plat::SOCKET DSocket_Open(plat::HWND hWnd, std::uint32_t* pcAddr) {
  if (plat::net::wsaStartup(0x0101) != 0) {
    plat::messageBox(nullptr, "Can't find WinSock.DLL", kModuleName, plat::Icon::Exclamation);
    return 0;
  }
  plat::SOCKET s = plat::net::udpSocket();
  if (s == plat::net::INVALID_SOCKET) return 0;
  if (plat::net::setBroadcast(s, true) != 0 ||
      !plat::asyncSelect(s, hWnd, WM_SETUP_SOCKET, plat::FD_READ)) {
    plat::net::closeSocket(s);
    return 0;
  }
  resetReport();
  rememberInterfaces(s);
  auto host = plat::net::hostAddress();
  // A PC without any interface up: its name resolves to loopback there, so the socket opens
  // and the discovery says why nobody answers.
  if (!host && plat::net::interfaces().empty()) host = htonl(INADDR_LOOPBACK);
  if (!host) {
    forgetInterfaces(s);
    plat::net::closeSocket(s);
    return 0;
  }
  // The address that faces the selected gateway, where it answered a discovery.
  {
    DeviceArrival a;
    std::lock_guard lock(linkMutex());
    *pcAddr = arrivalOfLocked(ThisDevice_mem, &a) && a.localAddr != 0 ? a.localAddr : *host;
  }
  // Each reply's interface: broadcasts leave through every interface, replies come back
  // through any of them.
  plat::net::setPacketInfo(s, true);
  // Every setup window and vornet run of the PC binds port 777 at once: the gateways answer by
  // broadcast, Linux hands each broadcast to every socket that shares the port, and each
  // socket's request log picks its own answers. A program that does not share the port still
  // keeps us out (EADDRINUSE).
  if (const int fd = plat::net::fdOf(s); fd >= 0) {
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  }
  // The wildcard address: a socket bound to a unicast address receives no limited broadcasts
  // on Linux, and every gateway answers by broadcast. A failed bind still returns the socket
  // (the main view opens and says why nothing answers); setupPortProblem() tells the reason.
  if (plat::net::bindTo(s, plat::net::ADDR_ANY, SETUP_PORT) != 0) noteBind(plat::net::lastError());
  forgetRequests(s);  // a handle of a closed socket may come back
  return s;
}

int CloseMySocket(plat::SOCKET* sock) {
  if (*sock == 0) return 1;
  if (plat::net::closeSocket(*sock) != 0) return 0;
  forgetRequests(*sock);
  forgetInterfaces(*sock);
  *sock = 0;
  return plat::net::wsaCleanup() == 0 ? 1 : 0;
}

void Set_Header(Setup_Header* hdr, char flag) {
  auto* b = reinterpret_cast<std::uint8_t*>(hdr);
  putLe32(b + offsetof(Setup_Header, magic), SETUP_MAGIC);
  if (flag)
    std::memcpy(b + offsetof(Setup_Header, target), ThisDevice_mem.protected_info.LAN_node_addr, 6);
  else
    std::memset(b + offsetof(Setup_Header, target), 0xFF, 6);
}

namespace {

// Where a broadcast addressed to one gateway goes: the interface that gateway answered a
// discovery on. Caller holds linkMutex(). False for a request to every gateway, and for one
// whose gateway never answered here (then it goes out through every chosen interface).
// The interface the selected gateway last answered on: the upgrade's programming phase and the
// restart waits empty the registry while their status polls still go to that gateway, and a
// poll must not then leave through every interface. Under linkMutex().
struct LastRoute {
  std::uint8_t mac[6] = {};
  DeviceArrival arrival;
  bool set = false;
};
LastRoute g_lastRoute;

bool addressedRouteLocked(const std::uint8_t* d, int len, DeviceArrival* out) {
  if (len < static_cast<int>(SETUP_HEADER_SIZE)) return false;
  const std::uint8_t* target = d + offsetof(Setup_Header, target);
  static const std::uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (std::memcmp(target, kAll, 6) == 0) return false;
  if (std::memcmp(target, ThisDevice_mem.protected_info.LAN_node_addr, 6) != 0) return false;
  if (arrivalOfLocked(ThisDevice_mem, out) && out->ifIndex != 0) {
    std::memcpy(g_lastRoute.mac, target, 6);
    g_lastRoute.arrival = *out;
    g_lastRoute.set = true;
    return true;
  }
  return keptRouteLocked(target, out);
}

bool isAddressed(const std::uint8_t* d, int len) {
  static const std::uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return len >= static_cast<int>(SETUP_HEADER_SIZE) &&
         std::memcmp(d + offsetof(Setup_Header, target), kAll, 6) != 0;
}

// A broadcast through every chosen interface, or, with `route`, only through the interface the
// addressed gateway answered on: a configuration write carries its passwords, and a request
// for one gateway has no business on another LAN.
bool broadcastSetup(plat::SOCKET s, const void* data, int len, const DeviceArrival* route) {
  const std::uint16_t port = htons(SETUP_PORT);
  std::vector<plat::net::Interface> via;
  if (route) {
    plat::net::Interface i;
    i.index = route->ifIndex;
    i.addr = route->localAddr;
    i.name = route->ifName;
    via.push_back(i);
  } else {
    // Through each interface, whatever the routing table says (it may have no route at all).
    via = chosenInterfaces(s);
    if (isAddressed(static_cast<const std::uint8_t*>(data), len))
      noteUnrouted(static_cast<const std::uint8_t*>(data) + offsetof(Setup_Header, target));
  }
  plat::net::FanOut f;
  const int n = plat::net::broadcastVia(s, data, len, port, via, &f);
  noteBroadcast(f, via.empty() && !f.intercepted);
  return n != plat::net::SOCKET_ERROR;
}

// DATAGRAM_Tx for a caller that holds linkMutex() (SendCommand, the paging).
bool txLocked(plat::SOCKET s, const void* data, int len) {
  noteRequest(s, static_cast<const std::uint8_t*>(data), len);
  DeviceArrival route;
  const bool routed = addressedRouteLocked(static_cast<const std::uint8_t*>(data), len, &route);
  return broadcastSetup(s, data, len, routed ? &route : nullptr);
}

}  // namespace

void vornet::link::forgetLastRouteLocked() { g_lastRoute = {}; }

void vornet::link::keepSelectedRouteLocked() {
  DeviceArrival a;
  if (!arrivalOfLocked(ThisDevice_mem, &a) || a.ifIndex == 0) return;
  std::memcpy(g_lastRoute.mac, ThisDevice_mem.protected_info.LAN_node_addr, 6);
  g_lastRoute.arrival = a;
  g_lastRoute.set = true;
}

bool vornet::link::keptRouteLocked(const std::uint8_t* mac, DeviceArrival* out) {
  if (!g_lastRoute.set || std::memcmp(g_lastRoute.mac, mac, 6) != 0) return false;
  *out = g_lastRoute.arrival;
  return true;
}

bool DATAGRAM_Tx(plat::SOCKET s, const void* data, int len, std::uint32_t addr) {
  noteRequest(s, static_cast<const std::uint8_t*>(data), len);
  const std::uint16_t port = htons(SETUP_PORT);
  if (addr == plat::net::ADDR_BROADCAST) {
    DeviceArrival route;
    bool routed;
    {
      std::lock_guard lock(linkMutex());
      routed = addressedRouteLocked(static_cast<const std::uint8_t*>(data), len, &route);
    }
    return broadcastSetup(s, data, len, routed ? &route : nullptr);
  }
  // A gateway that answered a discovery is reached through the interface it answered on. No
  // caller holds linkMutex() for a unicast send.
  DeviceArrival a;
  bool known;
  {
    // The selected gateway first: two gateways with one factory address may sit behind two
    // interfaces.
    std::lock_guard lock(linkMutex());
    known = arrivalOfLocked(ThisDevice_mem, &a) && a.ifIndex != 0 &&
            (a.fromAddr == addr || std::memcmp(ThisDevice_mem.lan_port.ip_addr, &addr, 4) == 0);
    if (!known) known = arrivalOfPeerLocked(addr, &a);
  }
  if (known)
    return plat::net::sendToVia(s, data, len, addr, port, a.ifIndex, a.localAddr) !=
           plat::net::SOCKET_ERROR;
  return plat::net::sendTo(s, data, len, addr, port) != plat::net::SOCKET_ERROR;
}

void SendCommand(plat::SOCKET s, char cmd, std::uint32_t addr, char flag) {
  (void)addr;  // every request goes to the limited broadcast address
  std::lock_guard lock(linkMutex());
  std::uint8_t* b = g_tx.bytes;
  g_tx.len = static_cast<int>(SETUP_HEADER_SIZE);
  if (static_cast<std::uint8_t>(cmd) == CMD_SET_CONFIG) {
    std::memcpy(b + SETUP_HEADER_SIZE, devCfg_mem, CONFIGURATION_SIZE);
    g_tx.len = static_cast<int>(CONFIG_DATAGRAM_SIZE);
  }
  Set_Header(reinterpret_cast<Setup_Header*>(b), flag);
  putLe32(b, SETUP_MAGIC);
  *headerCommand(b) = static_cast<std::uint8_t>(cmd);
  b[offsetof(Setup_Header, reserved)] = 0;
  txLocked(s, b, g_tx.len);
}

int Receive(plat::SOCKET s, std::uint32_t pcAddr, plat::HWND hWnd, std::int32_t* cmdState) {
  (void)pcAddr;
  std::uint8_t buf[RX_DATAGRAM_MAX];
  std::uint32_t from = 0;
  plat::net::Arrival arrival;
  int n = plat::net::recvFromArrival(s, buf, sizeof buf, &from, nullptr, &arrival);
  if (n < 0) return 0;
  // Too short for a header, a foreign datagram, or a request (our own broadcast among them).
  if (static_cast<std::size_t>(n) < SETUP_HEADER_SIZE || getLe32(buf) != SETUP_MAGIC ||
      !(*headerCommand(buf) & REPLY_BIT))
    return 1;
  const DeviceArrival where = makeArrival(arrival, from);
  t_arrival = arrival.ifIndex != 0 ? &where : nullptr;
  OnAck(s, buf, static_cast<unsigned>(n), hWnd, cmdState);
  t_arrival = nullptr;
  return 1;
}

void OnAck(plat::SOCKET s, const void* data, unsigned int len, plat::HWND hWnd,
           std::int32_t* cmdState) {
  const auto* d = static_cast<const std::uint8_t*>(data);
  if (len < SETUP_HEADER_SIZE) return;
  const std::uint8_t code = d[offsetof(Setup_Header, command)] & 0x7F;
  if (isAddressedReply(code)) {
    if (!fromTheAskedGateway(s, code, d, len)) return;
    // The gateway answered: its requests were not sent blindly after all.
    noteRouted(d + offsetof(Setup_Header, target));
  }
  switch (code) {
    case CMD_DISCOVER:
      fileDiscoveryReply(s, d, len);
      break;
    case CMD_GET_CONFIG:
      if (len < CONFIG_DATAGRAM_SIZE) break;
      {
        std::lock_guard lock(linkMutex());
        std::memcpy(devCfg_mem, d + SETUP_HEADER_SIZE, CONFIGURATION_SIZE);
      }
      cmdState[CMD_SLOT_GET_CONFIG] = CMD_STATE_ANSWERED;
      break;
    case CMD_SET_CONFIG:
      cmdState[CMD_SLOT_SET_CONFIG] = CMD_STATE_ANSWERED;
      break;
    case CMD_USER_LIST:
      fileUserPage(s, d, len, hWnd, cmdState);
      break;
    case CMD_RESERVED_8:
      cmdState[CMD_SLOT_RESERVED_8] = CMD_STATE_ANSWERED;
      break;
    case CMD_FACTORY_RESET:
      cmdState[CMD_SLOT_FACTORY_RESET] = CMD_STATE_ANSWERED;
      break;
    case CMD_FW_STATUS:
      fileFwStatus(d, len);
      break;
    case CMD_SESSION_LIST:
      fileSessionTable(s, d, len, hWnd);
      break;
    default:
      break;
  }
}
