#pragma once
// What the library's own parts share and the program never sees.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "platform/Socket.h"

namespace vornet::link {

// The library's one lock: it serialises the sends through the transmit buffer and every
// registry operation. Never held while a window is touched (timers, posts, message boxes) or
// while the library calls out into the program.
std::mutex& linkMutex();

// Registry operations for callers that already hold linkMutex(). An entry's arrival is kept
// in a table beside the slots; arrival may be null (not known).
bool lookUpDevListLocked(const device_info& dev);
void addToDevListLocked(const device_info& dev, const DeviceArrival* arrival);
// The arrival of the entry with dev's identity, or of the entry that answered from (or lives
// at) addr; false when there is none or its arrival is not known.
bool arrivalOfLocked(const device_info& dev, DeviceArrival* out);
bool arrivalOfPeerLocked(std::uint32_t addr, DeviceArrival* out);
// Forgets the interface the selected gateway last answered on (Cls_devices: a new registry).
void forgetLastRouteLocked();
// Keeps the selected gateway's interface before the registry is emptied (Del_deviceList).
void keepSelectedRouteLocked();
// Where the gateway with this MAC answered before the registry was emptied; false when that is
// not known (another gateway was addressed last, or it never answered here).
bool keptRouteLocked(const std::uint8_t* mac, DeviceArrival* out);

// The interfaces of a setup socket, read when it opens and dropped when it closes; the ones
// its broadcasts leave through (the choice in force), and whether a reply that came in through
// an interface is filed. A socket that was not remembered reads them at each call.
void rememberInterfaces(plat::SOCKET s);
void forgetInterfaces(plat::SOCKET s);
std::vector<plat::net::Interface> chosenInterfaces(plat::SOCKET s);
bool acceptArrival(plat::SOCKET s, const plat::net::Arrival& a);
DeviceArrival makeArrival(const plat::net::Arrival& a, std::uint32_t from);
// What the last setup socket's exchange saw (NetInterfaces.cpp). They take a lock of their own,
// so they may run under linkMutex().
void resetReport();
void noteBroadcast(const plat::net::FanOut& f, bool noInterface);
void noteBind(int error);
void noteTftpBind(int error);
// An addressed request that went out through every interface: its gateway never answered here.
void noteUnrouted(const std::uint8_t* mac);
// An addressed reply of `mac` was accepted: the note of its unrouted requests goes.
void noteRouted(const std::uint8_t* mac);
void noteForeign(const DeviceArrival& a);

// Unpacks one user-list page (len >= 16) into the browse list; caller holds linkMutex().
// Returns -1 (not the awaited page, or malformed: dropped whole), 0 (end of list),
// kPagingAtLimit (the list is full: the records up to USER_LIST_LIMIT are filed, the paging
// ends and usrBrowseList_IsIncomplete() says so) or the index of the next page.
inline constexpr int kPagingAtLimit = -2;
int unpackUserPageLocked(const std::uint8_t* page, std::size_t len);

// What each setup socket has asked for since it was opened: for every request code sent on
// it, the gateway (target MAC) it was last addressed to. An addressed reply counts only on a
// socket that asked for it, so a window's buffers never take replies meant for another PC or
// another window. Its own lock; callable with linkMutex() held.
void noteRequest(plat::SOCKET s, const std::uint8_t* datagram, int len);
bool askedFor(plat::SOCKET s, std::uint8_t command, const std::uint8_t* mac);
void forgetRequests(plat::SOCKET s);
// Whether an addressed reply that passed the checks above agrees with the first one this socket
// accepted for the same request: the same bytes (a configuration, status word or user page)
// and the same source address, which must also be where the gateway answered its discovery
// (knownFrom, 0 when not known). False marks a conflict for the reply's MAC: two devices
// answer as one gateway, and neither answer can be trusted.
bool consistentReply(plat::SOCKET s, std::uint8_t code, const std::uint8_t* d, std::size_t len,
                     std::uint32_t from, std::uint32_t knownFrom);
// The code of a request to `mac` that two devices answered on s, or 0.
int conflictFor(plat::SOCKET s, const std::uint8_t* mac);
// Two different status words answered one firmware status poll.
void noteFwStatusConflict();
// True for the datagrams of the one table that answers a session-table request of s (of the
// datagram's kind): until they hold the table's total; copies and other tables are not taken.
bool takeSessionTable(plat::SOCKET s, const std::uint8_t* datagram, std::size_t len);

// Little-endian helpers for byte buffers.
inline std::uint16_t getLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace vornet::link
