#pragma once
// UDP sockets on POSIX with the sockets-layer conventions that the product shows: start/release
// counting, handles as unsigned ints (0 = none), error numbers in the Windows Sockets numbering.
// Addresses are IPv4 in network order (first octet in the lowest-addressed byte); ports are
// given in host order unless the name says Net.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace plat::net {

constexpr SOCKET INVALID_SOCKET = ~0u;
constexpr int SOCKET_ERROR = -1;
constexpr std::uint32_t ADDR_ANY = 0;
constexpr std::uint32_t ADDR_BROADCAST = 0xFFFFFFFFu;

// Windows Sockets error numbers that texts and callers see.
constexpr int WSAEINTR = 10004, WSAEBADF = 10009, WSAEACCES = 10013, WSAEFAULT = 10014,
              WSAEINVAL = 10022, WSAEMFILE = 10024, WSAEWOULDBLOCK = 10035, WSAENOTSOCK = 10038,
              WSAEMSGSIZE = 10040, WSAEAFNOSUPPORT = 10047, WSAEADDRINUSE = 10048,
              WSAEADDRNOTAVAIL = 10049, WSAENETDOWN = 10050, WSAENETUNREACH = 10051,
              WSAENOBUFS = 10055, WSAECONNREFUSED = 10061, WSAEHOSTUNREACH = 10065,
              WSANOTINITIALISED = 10093, WSAVERNOTSUPPORTED = 10092;

int wsaErrorFromErrno(int err);

// Start/release counting. wsaStartup returns 0 on success (else an error number); every
// success must be balanced by one wsaCleanup, which returns 0, or SOCKET_ERROR with
// WSANOTINITIALISED when nothing was started. Sockets can be created only while started.
int wsaStartup(std::uint16_t version);
int wsaCleanup();
int startupCount();

// The last error of this thread, Windows Sockets numbering.
int lastError();
void setLastError(int err);

SOCKET udpSocket();  // INVALID_SOCKET on failure
int closeSocket(SOCKET s);
int setBroadcast(SOCKET s, bool on);
int bindTo(SOCKET s, std::uint32_t addr, std::uint16_t port);
// The local port a socket is bound to (host order), 0 when unbound or unknown.
std::uint16_t localPort(SOCKET s);
int sendTo(SOCKET s, const void* data, int len, std::uint32_t addr, std::uint16_t portNet);
// Receives one datagram; a longer one is cut to len (and the rest discarded). Re-arms the
// socket's read notification. fromAddr/fromPortNet may be null.
int recvFrom(SOCKET s, void* buf, int len, std::uint32_t* fromAddr, std::uint16_t* fromPortNet);
int fdOf(SOCKET s);  // the POSIX descriptor, -1 when unknown

// An address of an interface that is up, can broadcast and is not loopback: the interfaces a
// limited broadcast has to leave through on a PC with several of them.
struct Interface {
  std::string name;
  unsigned index = 0;
  std::uint32_t addr = 0;  // network order
  std::uint32_t mask = 0;  // network order
};
// In the order the system lists them, one entry per IPv4 address; read afresh on every call, so
// that an interface that came up since is there.
std::vector<Interface> interfaces();

// Where a datagram came in (IP_PKTINFO): the interface, and the local address of that interface
// that the datagram was received on. Zero when the system did not say.
struct Arrival {
  unsigned ifIndex = 0;
  std::uint32_t localAddr = 0;
};
// Asks for the arrival of each datagram (IP_PKTINFO on receive).
int setPacketInfo(SOCKET s, bool on);
// recvFrom that also tells the arrival, when setPacketInfo was asked for.
int recvFromArrival(SOCKET s, void* buf, int len, std::uint32_t* fromAddr,
                    std::uint16_t* fromPortNet, Arrival* arrival);

// One send through the interface ifIndex with the source address srcAddr (IP_PKTINFO), whatever
// the routing table says: on Linux a limited broadcast from a wildcard-bound socket follows the
// routing table (only the default route's interface, nowhere without one). The fault hook sees
// it as a sendTo.
int sendToVia(SOCKET s, const void* data, int len, std::uint32_t addr, std::uint16_t portNet,
              unsigned ifIndex, std::uint32_t srcAddr);

// What one broadcast through several interfaces did.
struct FanOut {
  int tried = 0;             // interfaces tried
  int sent = 0;              // of which the send worked
  int lastError = 0;         // Windows Sockets number of the last failure
  bool intercepted = false;  // a fault hook took the send
};
// The same bytes to 255.255.255.255 through each interface of `via`, one sendToVia each. A fault
// hook sees the broadcast once, before the fan-out. Returns len when one send at least worked,
// else SOCKET_ERROR with lastError (WSAENETDOWN when `via` is empty).
int broadcastVia(SOCKET s, const void* data, int len, std::uint16_t portNet,
                 const std::vector<Interface>& via, FanOut* out = nullptr);

// The system's own text for a Windows Sockets error number ("Network is unreachable").
std::string errorText(int wsaError);

// The program that holds a UDP port in this thread's network namespace, when /proc tells.
struct PortHolder {
  int pid = 0;
  std::string name;
};
std::optional<PortHolder> udpPortHolder(std::uint16_t port);

// Fault injection for tests: the hooks run before the real call; a value stops the call and
// becomes its result (set lastError yourself).
struct FaultHooks {
  std::function<std::optional<int>(std::uint16_t version)> startup;
  std::function<std::optional<int>(SOCKET, const void*, int, std::uint32_t, std::uint16_t)> send;
  std::function<std::optional<SOCKET>()> socket;
};
void setFaultHooks(FaultHooks hooks);
void clearFaultHooks();

// Dotted text of an address in network order; empty for none.
std::string dotted(std::uint32_t addrNet);
std::optional<std::uint32_t> parseDotted(const std::string& text);

// The PC's own IPv4 address (network order). VORNET_HOST_ADDR, when set, names an interface
// or a dotted address. Otherwise the host name's address, unless it resolves to loopback or not
// at all: then the first IPv4 address of an up, non-loopback interface.
std::optional<std::uint32_t> hostAddress();

}  // namespace plat::net
