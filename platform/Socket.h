#pragma once
// UDP sockets on POSIX with the sockets-layer conventions that the product shows: start/release
// counting, handles as unsigned ints (0 = none), error numbers in the Windows Sockets numbering.
// Addresses are IPv4 in network order (first octet in the lowest-addressed byte); ports are
// given in host order unless the name says Net.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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
