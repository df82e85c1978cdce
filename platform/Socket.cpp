/*
 * Wraps POSIX UDP sockets in Windows Sockets conventions: a handle is the descriptor number
 * itself, and a failing call leaves a translated error number in a per-thread variable. A socket
 * can be created only after a counted start; it then enters a mutex-guarded set and is registered
 * with the dispatcher, and closing undoes these steps in reverse. Sends pass the test hook, the
 * handle check and the loopback guard in that order, and a send that would block asks the
 * dispatcher for a write notification. Receives re-arm the read notification. The remaining code
 * lists interfaces, finds a port's holder through /proc and picks the host's own address.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DispatcherInternal.h"

namespace plat::net {
std::string dotted(std::uint32_t addrNet);
namespace {

// The start count belongs to the whole process, the last error to one thread, so a failure has to
// be read on the thread that made the call.
std::atomic<int> g_startups{0};
thread_local int t_lastError = 0;

// Guards both g_sockets and g_hooks. It is not recursive, so nothing that takes it may be called
// while it is held.
std::mutex g_mutex;
std::set<SOCKET> g_sockets;
FaultHooks g_hooks;
std::atomic<bool> g_hooksSet{false};  // every send asks; only tests set hooks

// Returns a copy, so the hook runs with g_mutex released and may itself call functions here that
// lock it. The flag spares the usual send both the lock and the copying of three std::function
// objects.
FaultHooks hooks() {
  if (!g_hooksSet.load(std::memory_order_acquire)) return {};
  std::lock_guard lock(g_mutex);
  return g_hooks;
}

// The set holds what udpSocket created and closeSocket has not yet removed. 0, INVALID_SOCKET and
// descriptors opened elsewhere are therefore refused before any system call, and so is a handle
// that a socket hook made up.
bool known(SOCKET s) {
  std::lock_guard lock(g_mutex);
  return g_sockets.count(s) > 0;
}

int fail(int err) {
  t_lastError = err;
  return SOCKET_ERROR;
}

// Both arguments must already be in network order; nothing is swapped here. bindTo, which takes a
// host-order port, applies htons first.
sockaddr_in makeAddr(std::uint32_t addr, std::uint16_t portNet) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  sa.sin_port = portNet;
  return sa;
}

bool isLoopback(std::uint32_t addrNet) { return (ntohl(addrNet) >> 24) == 127; }

// Test runs set VORNET_NET_GUARD: then nothing but loopback traffic may leave a thread unless
// it is in a network namespace named under /run/netns (the ones the virtual-LAN harness makes).
// A test that forgets to enter one fails instead of broadcasting on this machine's interfaces.
bool guardRefuses(std::uint32_t addrNet) {
  // Read once per process, so setting or clearing the variable after the first send has no effect.
  static const bool on = std::getenv("VORNET_NET_GUARD") != nullptr;
  if (!on || isLoopback(addrNet)) return false;
  // A namespace is identified by the device and inode of its file. If /run/netns cannot be opened,
  // the error code leaves the loop empty and the send is refused.
  struct stat mine {};
  if (::stat("/proc/thread-self/ns/net", &mine) == 0) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/run/netns", ec)) {
      struct stat ns {};
      if (::stat(e.path().c_str(), &ns) == 0 && ns.st_ino == mine.st_ino &&
          ns.st_dev == mine.st_dev)
        return false;
    }
  }
  // The exchange lets one thread print the message once per process; later refusals show only in
  // the error number.
  static std::atomic<bool> warned{false};
  if (!warned.exchange(true))
    std::fprintf(stderr, "VORNET_NET_GUARD: refused a send to %s outside a test namespace\n",
                 dotted(addrNet).c_str());
  return true;
}

// IPv4 addresses of the interfaces that are up, loopback excluded, in interface order.
std::vector<std::pair<std::string, std::uint32_t>> upAddresses() {
  std::vector<std::pair<std::string, std::uint32_t>> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may have no address at all, so the null test must precede the family test, and
    // the family test the cast to sockaddr_in.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
    out.emplace_back(i->ifa_name, reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
  }
  freeifaddrs(list);
  return out;
}

// Runs the send hook, if one is set; a value is the call's result.
std::optional<int> hookedSend(SOCKET s, const void* data, int len, std::uint32_t addr,
                              std::uint16_t portNet) {
  // An empty result from the hook means "carry on with the real send". A hook that simulates a
  // full buffer returns a negative value with WSAEWOULDBLOCK as last error; the write notification
  // is then requested as after a real one, so a waiting sender can resume.
  if (auto h = hooks(); h.send) {
    if (auto r = h.send(s, data, len, addr, portNet)) {
      if (*r < 0 && t_lastError == WSAEWOULDBLOCK) detail::wantWrite(s);
      return r;
    }
  }
  return std::nullopt;
}

// The errno values that have a Windows Sockets number of their own, for the way back.
constexpr std::pair<int, int> kErrnoOfWsa[] = {{WSAEINTR, EINTR},
                                               {WSAEACCES, EACCES},
                                               {WSAEFAULT, EFAULT},
                                               {WSAEINVAL, EINVAL},
                                               {WSAEMFILE, EMFILE},
                                               {WSAEWOULDBLOCK, EAGAIN},
                                               {WSAENOTSOCK, ENOTSOCK},
                                               {WSAEMSGSIZE, EMSGSIZE},
                                               {WSAEAFNOSUPPORT, EAFNOSUPPORT},
                                               {WSAEADDRINUSE, EADDRINUSE},
                                               {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
                                               {WSAENETDOWN, ENETDOWN},
                                               {WSAENETUNREACH, ENETUNREACH},
                                               {WSAENOBUFS, ENOBUFS},
                                               {WSAECONNREFUSED, ECONNREFUSED},
                                               {WSAEHOSTUNREACH, EHOSTUNREACH}};

// The socket inodes bound to a UDP port, from one /proc table of this thread's namespace.
void boundInodes(const std::string& table, std::uint16_t port, std::set<std::string>* out) {
  std::ifstream in(table);
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
    if (!(f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >>
          inode))
      continue;
    // The local field is hexadecimal "address:port", for example 0100007F:0035 for port 0x35 = 53.
    // The address part has no colon in either the IPv4 or the IPv6 table, so the last colon serves
    // both. Inode 0 names no socket and could match no descriptor.
    auto colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) == port && inode != "0")
      out->insert(inode);
  }
}

}  // namespace

// Several errno values share one number, such as EPERM and EACCES, so the mapping cannot be fully
// reversed. An unlisted value is moved up by 10000, which errorText takes off again: EPIPE, 32 on
// Linux, travels as 10032.
int wsaErrorFromErrno(int err) {
  switch (err) {
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAENOTSOCK;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    case EAGAIN:
      return WSAEWOULDBLOCK;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTUNREACH:
      return WSAEHOSTUNREACH;
    default:
      return 10000 + err;
  }
}

// The major version is in the low byte and the minor in the high byte: 0x0101 is 1.1 and accepted,
// 0x0001 is 1.0 and refused, 0x0002 is 2.0 and accepted. A refusal is returned directly and leaves
// both the count and lastError untouched.
int wsaStartup(std::uint16_t version) {
  if (auto h = hooks(); h.startup) {
    if (auto r = h.startup(version)) return *r;
  }
  // Version 1.1 or later is what the product asks for.
  if ((version & 0xFF) < 1 || ((version & 0xFF) == 1 && (version >> 8) < 1))
    return WSAVERNOTSUPPORTED;
  ++g_startups;
  return 0;
}

// A failed exchange reloads cur, so the test for zero is repeated on the fresh value. Concurrent
// releases thus cannot take the count below zero, which a plain decrement after a check could.
int wsaCleanup() {
  int cur = g_startups.load();
  while (cur > 0 && !g_startups.compare_exchange_weak(cur, cur - 1)) {
  }
  if (cur <= 0) return fail(WSANOTINITIALISED);
  return 0;
}

int startupCount() { return g_startups.load(); }

int lastError() { return t_lastError; }
void setLastError(int err) { t_lastError = err; }

SOCKET udpSocket() {
  if (auto h = hooks(); h.socket) {
    if (auto r = h.socket()) return *r;
  }
  if (g_startups.load() <= 0) {
    t_lastError = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  // Close-on-exec is set at creation, so a program started by another thread at this moment does
  // not inherit the socket.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) {
    t_lastError = wsaErrorFromErrno(errno);
    return INVALID_SOCKET;
  }
  if (fd == 0) {  // 0 means "no socket" to the product
    // Duplicates to the lowest free descriptor from 1 upwards; the copy refers to the same socket,
    // so closing descriptor 0 afterwards loses nothing.
    int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    if (again < 0) {
      t_lastError = wsaErrorFromErrno(errno);
      return INVALID_SOCKET;
    }
    fd = again;
  }
  SOCKET s = static_cast<SOCKET>(fd);
  {
    std::lock_guard lock(g_mutex);
    g_sockets.insert(s);
  }
  // Registered last, when the handle is already in the set and so passes known() if a notification
  // leads straight to a receive.
  detail::registerSocket(s, fd);
  return s;
}

// The close has to come last. Once the descriptor is closed, another thread's udpSocket may get
// the same number, and a later unregister or erase would hit that new socket instead.
int closeSocket(SOCKET s) {
  if (!known(s)) return fail(WSAENOTSOCK);
  detail::unregisterSocket(s);
  {
    std::lock_guard lock(g_mutex);
    g_sockets.erase(s);
  }
  if (::close(static_cast<int>(s)) != 0) return fail(wsaErrorFromErrno(errno));
  return 0;
}

// Linux refuses a send to a broadcast address with EACCES unless this option is on; callers would
// see WSAEACCES.
int setBroadcast(SOCKET s, bool on) {
  if (!known(s)) return fail(WSAENOTSOCK);
  int v = on ? 1 : 0;
  if (::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0)
    return fail(wsaErrorFromErrno(errno));
  return 0;
}

int bindTo(SOCKET s, std::uint32_t addr, std::uint16_t port) {
  if (!known(s)) return fail(WSAENOTSOCK);
  sockaddr_in sa = makeAddr(addr, htons(port));
  if (::bind(static_cast<int>(s), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    return fail(wsaErrorFromErrno(errno));
  return 0;
}

// After a bind to port 0 this tells which port the system chose. Failure gives 0 and does not set
// lastError.
std::uint16_t localPort(SOCKET s) {
  if (!known(s)) return 0;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(static_cast<int>(s), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// The hook comes before the handle check, so a test can intercept sends on handles that have no
// real socket behind them.
int sendTo(SOCKET s, const void* data, int len, std::uint32_t addr, std::uint16_t portNet) {
  if (auto r = hookedSend(s, data, len, addr, portNet)) return *r;
  if (!known(s)) return fail(WSAENOTSOCK);
  // Must be tested before the cast to size_t, which would turn -1 into a huge length.
  if (len < 0) return fail(WSAEINVAL);
  if (guardRefuses(addr)) return fail(WSAENETUNREACH);
  sockaddr_in sa = makeAddr(addr, portNet);
  // MSG_DONTWAIT keeps this one call from blocking, whatever mode the descriptor is in.
  ssize_t n = ::sendto(static_cast<int>(s), data, static_cast<size_t>(len), MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (n < 0) {
    int err = wsaErrorFromErrno(errno);
    if (err == WSAEWOULDBLOCK) detail::wantWrite(s);
    return fail(err);
  }
  return static_cast<int>(n);
}

int recvFrom(SOCKET s, void* buf, int len, std::uint32_t* fromAddr, std::uint16_t* fromPortNet) {
  if (!known(s)) return fail(WSAENOTSOCK);
  sockaddr_in sa{};
  socklen_t salen = sizeof sa;
  ssize_t n = ::recvfrom(static_cast<int>(s), buf, len < 0 ? 0 : static_cast<size_t>(len),
                         MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &salen);
  // errno is saved first because the calls made by rearmRead may overwrite it. The re-arm happens
  // after a failed receive too; otherwise one error could silence further read notifications.
  int err = n < 0 ? errno : 0;
  detail::rearmRead(s);
  if (n < 0) return fail(wsaErrorFromErrno(err));
  if (fromAddr) *fromAddr = sa.sin_addr.s_addr;
  if (fromPortNet) *fromPortNet = sa.sin_port;
  return static_cast<int>(n);
}

int fdOf(SOCKET s) { return known(s) ? static_cast<int>(s) : -1; }

std::vector<Interface> interfaces() {
  std::vector<Interface> out;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK) ||
        !(i->ifa_flags & IFF_BROADCAST))
      continue;
    // The index is looked up separately from the list, so an interface that vanished in between
    // gives 0. Such an entry is dropped, since index 0 in IP_PKTINFO selects no interface.
    Interface f;
    f.name = i->ifa_name;
    f.index = if_nametoindex(i->ifa_name);
    f.addr = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
    if (i->ifa_netmask) f.mask = reinterpret_cast<sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr;
    if (f.index != 0) out.push_back(std::move(f));
  }
  freeifaddrs(list);
  return out;
}

int setPacketInfo(SOCKET s, bool on) {
  if (!known(s)) return fail(WSAENOTSOCK);
  int v = on ? 1 : 0;
  if (::setsockopt(static_cast<int>(s), IPPROTO_IP, IP_PKTINFO, &v, sizeof v) != 0)
    return fail(wsaErrorFromErrno(errno));
  return 0;
}

namespace {

// One datagram with room for one IP_PKTINFO control message.
struct PktInfoMsg {
  // Holds pointers to peer and data, which must outlive the object, and to its own iov and control
  // members. A copy would still point into the original, hence the deleted copy operations.
  PktInfoMsg(sockaddr_in* peer, void* data, size_t len) : iov{data, len} {
    msg.msg_name = peer;
    msg.msg_namelen = sizeof *peer;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
  }
  PktInfoMsg(const PktInfoMsg&) = delete;
  PktInfoMsg& operator=(const PktInfoMsg&) = delete;
  iovec iov;
  // Aligned because the CMSG macros read a cmsghdr in place. With a 16-byte header and the 12-byte
  // in_pktinfo, as on 64-bit Linux, CMSG_LEN is 28 and CMSG_SPACE pads it to 32.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
};

}  // namespace

int recvFromArrival(SOCKET s, void* buf, int len, std::uint32_t* fromAddr,
                    std::uint16_t* fromPortNet, Arrival* arrival) {
  if (!known(s)) return fail(WSAENOTSOCK);
  sockaddr_in sa{};
  PktInfoMsg m(&sa, buf, len < 0 ? 0 : static_cast<size_t>(len));
  msghdr& msg = m.msg;
  ssize_t n = ::recvmsg(static_cast<int>(s), &msg, MSG_DONTWAIT);
  int err = n < 0 ? errno : 0;
  detail::rearmRead(s);
  if (n < 0) return fail(wsaErrorFromErrno(err));
  if (fromAddr) *fromAddr = sa.sin_addr.s_addr;
  if (fromPortNet) *fromPortNet = sa.sin_port;
  if (arrival) {
    *arrival = {};
    // With packet info switched off there is no such message, and the arrival stays zero. memcpy
    // avoids relying on the alignment of the payload.
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
      in_pktinfo info{};
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      arrival->ifIndex = static_cast<unsigned>(info.ipi_ifindex);
      arrival->localAddr = info.ipi_spec_dst.s_addr;
    }
  }
  return static_cast<int>(n);
}

namespace {

// sendToVia past the fault hook.
int sendViaUnhooked(SOCKET s, const void* data, int len, std::uint32_t addr, std::uint16_t portNet,
                    unsigned ifIndex, std::uint32_t srcAddr) {
  if (!known(s)) return fail(WSAENOTSOCK);
  if (len < 0) return fail(WSAEINVAL);
  if (guardRefuses(addr)) return fail(WSAENETUNREACH);
  sockaddr_in sa = makeAddr(addr, portNet);
  // sendmsg only reads the data; the const_cast is needed because iovec has no const form.
  PktInfoMsg m(&sa, const_cast<void*>(data), static_cast<size_t>(len));
  msghdr& msg = m.msg;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(ifIndex);
  info.ipi_spec_dst.s_addr = srcAddr;
  std::memcpy(CMSG_DATA(c), &info, sizeof info);
  ssize_t n = ::sendmsg(static_cast<int>(s), &msg, MSG_DONTWAIT);
  if (n < 0) {
    int err = wsaErrorFromErrno(errno);
    if (err == WSAEWOULDBLOCK) detail::wantWrite(s);
    return fail(err);
  }
  return static_cast<int>(n);
}

}  // namespace

int sendToVia(SOCKET s, const void* data, int len, std::uint32_t addr, std::uint16_t portNet,
              unsigned ifIndex, std::uint32_t srcAddr) {
  if (auto r = hookedSend(s, data, len, addr, portNet)) return *r;
  return sendViaUnhooked(s, data, len, addr, portNet, ifIndex, srcAddr);
}

// Partial success counts as success: with three interfaces of which the second fails, tried is 3,
// sent is 2, lastError keeps the second's number and the result is len.
int broadcastVia(SOCKET s, const void* data, int len, std::uint16_t portNet,
                 const std::vector<Interface>& via, FanOut* out) {
  FanOut local;
  FanOut& f = out ? *out : local;
  f = {};
  // A hook stands for the network as a whole: it sees one broadcast, however many interfaces.
  if (auto r = hookedSend(s, data, len, ADDR_BROADCAST, portNet)) {
    f.intercepted = true;
    f.tried = 1;
    f.sent = *r >= 0 ? 1 : 0;
    if (*r < 0) f.lastError = t_lastError;
    return *r;
  }
  if (!known(s)) return fail(WSAENOTSOCK);
  for (const Interface& i : via) {
    ++f.tried;
    // The unhooked variant is used because the hook has already had its turn; sendToVia would call
    // it again for each interface.
    if (sendViaUnhooked(s, data, len, ADDR_BROADCAST, portNet, i.index, i.addr) >= 0)
      ++f.sent;
    else
      f.lastError = t_lastError;
  }
  if (f.tried == 0) f.lastError = WSAENETDOWN;
  if (f.sent > 0) return len;
  return fail(f.lastError);
}

// Subtracting 10000 suits numbers made by the default case of wsaErrorFromErrno. For those in the
// table the result is replaced: 10051 first gives 51, then ENETUNREACH.
std::string errorText(int wsaError) {
  int err = wsaError > 10000 ? wsaError - 10000 : wsaError;
  for (auto [wsa, e] : kErrnoOfWsa)
    if (wsa == wsaError) err = e;
  return std::strerror(err);
}

// Works in two steps: the port gives socket inodes, then the descriptor links of each process are
// searched for one of them. The first match wins. A process whose fd directory may not be read is
// passed over, so an empty result does not prove the port free.
std::optional<PortHolder> udpPortHolder(std::uint16_t port) {
  std::set<std::string> inodes;
  // thread-self: the tests move single threads into a namespace.
  for (const char* t : {"/proc/thread-self/net/udp", "/proc/thread-self/net/udp6"})
    boundInodes(t, port, &inodes);
  if (inodes.empty()) return std::nullopt;
  std::error_code ec;
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fdEc;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdEc)) {
      std::error_code linkEc;
      const std::string target = std::filesystem::read_symlink(fd.path(), linkEc).string();
      if (linkEc || target.rfind("socket:[", 0) != 0) continue;
      // Cuts the inode out of the link text: "socket:[12345]" has 14 characters, so 5 are taken
      // from position 8, giving "12345".
      if (!inodes.count(target.substr(8, target.size() - 9))) continue;
      PortHolder h;
      h.pid = std::atoi(pid.c_str());
      std::ifstream comm(proc.path() / "comm");
      std::getline(comm, h.name);
      // Any program may name itself: no control bytes into a terminal or a status bar.
      for (char& ch : h.name)
        if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
          ch = '?';
      return h;
    }
  }
  return std::nullopt;
}

void setFaultHooks(FaultHooks h) {
  std::lock_guard lock(g_mutex);
  g_hooks = std::move(h);
  // Computed from the stored hooks while the lock is held, so the flag matches them; an empty
  // FaultHooks turns the fast path in hooks() back on.
  g_hooksSet.store(g_hooks.startup || g_hooks.send || g_hooks.socket, std::memory_order_release);
}

void clearFaultHooks() { setFaultHooks({}); }

std::string dotted(std::uint32_t addrNet) {
  in_addr a{};
  a.s_addr = addrNet;
  char buf[INET_ADDRSTRLEN] = {};
  if (!inet_ntop(AF_INET, &a, buf, sizeof buf)) return {};
  return buf;
}

// inet_pton wants all four decimal parts, so a short form such as "10.1" is refused.
std::optional<std::uint32_t> parseDotted(const std::string& text) {
  in_addr a{};
  if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return a.s_addr;
}

std::optional<std::uint32_t> hostAddress() {
  auto up = upAddresses();
  // A dotted address is taken as given, without checking that an interface has it. A value that is
  // neither an address nor the name of a listed interface yields nothing rather than falling back
  // to the host name.
  if (const char* env = std::getenv("VORNET_HOST_ADDR"); env && *env) {
    if (auto a = parseDotted(env)) return a;
    for (auto& [name, addr] : up)
      if (name == env) return addr;
    return std::nullopt;
  }
  // One byte is held back from gethostname, so the zero-filled buffer stays terminated.
  char name[48] = {};
  if (::gethostname(name, sizeof name - 1) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo(name, nullptr, &hints, &res) == 0 && res) {
      std::uint32_t a = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
      ::freeaddrinfo(res);
      // The name often resolves to a loopback address on Linux, or to an address that this
      // network namespace does not have: then the interfaces decide.
      if (!isLoopback(a)) {
        for (auto& [ifname, addr] : up)
          if (addr == a) return a;
      }
    }
  }
  if (!up.empty()) return up.front().second;
  return std::nullopt;
}

}  // namespace plat::net
