#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <vector>

#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Window.h"

namespace net = plat::net;

namespace {

const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

class SelectWindow : public plat::Window {
 public:
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM w, plat::LPARAM l) override {
    got.push_back({msg, w, l});
    return 0;
  }
  struct Msg {
    plat::UINT msg;
    plat::WPARAM w;
    plat::LPARAM l;
  };
  std::vector<Msg> got;
};

// What a lock-step exchange through a lingering socket cost the window thread.
struct LockStep {
  int handled = 0;                                // datagrams its handler received
  int most = 0;                                   // the most one notification served
  std::chrono::steady_clock::duration longest{};  // the longest one notification took
  std::chrono::steady_clock::duration wall{};
  long sleeps = 0;  // the window thread's voluntary context switches
  long cpuUs = 0;   // the window thread's CPU time
};

long threadCpuUs(const rusage& u) {
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec +
         u.ru_stime.tv_usec;
}

// A peer sends `count` datagrams, each `peerDelay` after the ACK of the previous one, to a
// socket whose handler ACKs each; the host's part (poll, then dispatchReady) is played here.
LockStep runLockStep(plat::SOCKET rx, std::uint16_t port, plat::SOCKET peer, std::uint16_t peerPort,
                     unsigned lingerUs, unsigned spinUs, std::chrono::microseconds peerDelay,
                     int count) {
  struct Replier : plat::Window {
    plat::LRESULT windowProc(plat::UINT, plat::WPARAM w, plat::LPARAM) override {
      char buf[16];
      if (net::recvFrom(w, buf, sizeof buf, nullptr, nullptr) > 0) {
        ++handled;
        net::sendTo(w, "ack", 3, kLoopback, htons(peerPort));
      }
      return 0;
    }
    std::uint16_t peerPort = 0;
    int handled = 0;
  } wnd;
  wnd.peerPort = peerPort;
  LockStep r;
  EXPECT_TRUE(plat::asyncSelect(rx, &wnd, 1224, plat::FD_READ));
  plat::setReadLinger(rx, lingerUs, spinUs);
  plat::watchedFds([](const plat::WatchedFd&) {});  // the host now watches it
  const int peerFd = net::fdOf(peer);
  struct sockaddr_in to {};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = kLoopback;
  std::thread peerThread([&] {
    for (int i = 0; i < count; ++i) {
      if (i > 0 && peerDelay.count() > 0) std::this_thread::sleep_for(peerDelay);
      ::sendto(peerFd, "dat", 3, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      pollfd p{peerFd, POLLIN, 0};
      if (::poll(&p, 1, 500) != 1) return;
      char buf[16];
      ::recv(peerFd, buf, sizeof buf, 0);
    }
  });
  rusage u0{}, u1{};
  getrusage(RUSAGE_THREAD, &u0);
  const auto t0 = std::chrono::steady_clock::now();
  pollfd p{net::fdOf(rx), POLLIN, 0};
  for (int i = 0; i < 4 * count && wnd.handled < count; ++i) {
    if (::poll(&p, 1, 500) != 1) break;
    plat::clearWake();  // as the host does when it sees it: a pending wake-up ends a linger
    const int before = wnd.handled;
    const auto n0 = std::chrono::steady_clock::now();
    plat::dispatchReady(net::fdOf(rx), false);
    r.longest = std::max(r.longest, std::chrono::steady_clock::now() - n0);
    r.most = std::max(r.most, wnd.handled - before);
  }
  r.wall = std::chrono::steady_clock::now() - t0;
  getrusage(RUSAGE_THREAD, &u1);
  r.sleeps = u1.ru_nvcsw - u0.ru_nvcsw;
  r.cpuUs = threadCpuUs(u1) - threadCpuUs(u0);
  peerThread.join();
  r.handled = wnd.handled;
  plat::asyncSelect(rx, &wnd, 0, 0);
  return r;
}

class Sockets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(net::wsaStartup(0x0101), 0); }
  void TearDown() override {
    net::clearFaultHooks();
    EXPECT_EQ(net::wsaCleanup(), 0);
  }
  // A bound loopback socket and its port.
  plat::SOCKET boundSocket(std::uint16_t* port) {
    plat::SOCKET s = net::udpSocket();
    EXPECT_NE(s, net::INVALID_SOCKET);
    EXPECT_EQ(net::bindTo(s, kLoopback, 0), 0);
    *port = net::localPort(s);
    EXPECT_NE(*port, 0);
    return s;
  }
  // runLockStep between two fresh loopback sockets.
  LockStep lockStep(unsigned lingerUs, unsigned spinUs, std::chrono::microseconds peerDelay,
                    int count) {
    std::uint16_t port = 0, peerPort = 0;
    plat::SOCKET rx = boundSocket(&port);
    plat::SOCKET peer = boundSocket(&peerPort);
    LockStep r = runLockStep(rx, port, peer, peerPort, lingerUs, spinUs, peerDelay, count);
    net::closeSocket(rx);
    net::closeSocket(peer);
    return r;
  }
};

TEST(SocketLayer, StartAndReleaseAreCounted) {
  int base = net::startupCount();
  EXPECT_EQ(net::wsaStartup(0x0101), 0);
  EXPECT_EQ(net::wsaStartup(0x0101), 0);
  EXPECT_EQ(net::startupCount(), base + 2);
  EXPECT_EQ(net::wsaCleanup(), 0);
  EXPECT_EQ(net::wsaCleanup(), 0);
  EXPECT_EQ(net::startupCount(), base);
  if (base == 0) {
    EXPECT_EQ(net::wsaCleanup(), net::SOCKET_ERROR);
    EXPECT_EQ(net::lastError(), net::WSANOTINITIALISED);
    EXPECT_EQ(net::udpSocket(), net::INVALID_SOCKET);  // no sockets before a start
    EXPECT_EQ(net::lastError(), net::WSANOTINITIALISED);
  }
  EXPECT_EQ(net::wsaStartup(0x0001), net::WSAVERNOTSUPPORTED);
  EXPECT_EQ(net::startupCount(), base);
}

TEST_F(Sockets, ADatagramArrivesAsTheBoundMessageOnceUntilItIsRead) {
  std::uint16_t port = 0;
  plat::SOCKET rx = boundSocket(&port);
  plat::SOCKET tx = net::udpSocket();
  SelectWindow wnd;
  ASSERT_TRUE(plat::asyncSelect(rx, &wnd, 1224, plat::FD_READ));
  const char a[] = "first", b[] = "second";
  ASSERT_EQ(net::sendTo(tx, a, 5, kLoopback, htons(port)), 5);
  ASSERT_EQ(net::sendTo(tx, b, 6, kLoopback, htons(port)), 6);

  ASSERT_TRUE(plat::runUntil([&] { return !wnd.got.empty(); }, 2000));
  plat::runUntil([] { return false; }, 100);
  // Two datagrams wait, but the read event is reported once until a receive re-arms it.
  ASSERT_EQ(wnd.got.size(), 1u);
  EXPECT_EQ(wnd.got[0].msg, 1224u);
  EXPECT_EQ(wnd.got[0].w, rx);
  EXPECT_EQ(wnd.got[0].l, 1);  // FD_READ, no error

  char buf[16];
  std::uint32_t from = 0;
  EXPECT_EQ(net::recvFrom(rx, buf, sizeof buf, &from, nullptr), 5);
  EXPECT_EQ(from, kLoopback);
  ASSERT_TRUE(plat::runUntil([&] { return wnd.got.size() == 2; }, 2000));
  EXPECT_EQ(wnd.got[1].l, 1);
  EXPECT_EQ(net::recvFrom(rx, buf, sizeof buf, nullptr, nullptr), 6);
  EXPECT_EQ(std::string(buf, 6), "second");
  // Nothing left: a receive fails with the would-block number.
  EXPECT_EQ(net::recvFrom(rx, buf, sizeof buf, nullptr, nullptr), net::SOCKET_ERROR);
  EXPECT_EQ(net::lastError(), net::WSAEWOULDBLOCK);
  EXPECT_EQ(net::closeSocket(rx), 0);
  EXPECT_EQ(net::closeSocket(tx), 0);
  EXPECT_EQ(net::closeSocket(tx), net::SOCKET_ERROR);
  EXPECT_EQ(net::lastError(), net::WSAENOTSOCK);
}

TEST_F(Sockets, WriteEventAfterSelectAndAfterASendThatWouldBlock) {
  std::uint16_t port = 0;
  plat::SOCKET s = boundSocket(&port);
  SelectWindow wnd;
  ASSERT_TRUE(plat::asyncSelect(s, &wnd, 1230, plat::FD_READ | plat::FD_WRITE | plat::FD_CONNECT));
  ASSERT_TRUE(plat::runUntil([&] { return !wnd.got.empty(); }, 2000));
  EXPECT_EQ(wnd.got[0].l, plat::FD_WRITE);

  int calls = 0;
  net::FaultHooks hooks;
  hooks.send = [&](plat::SOCKET, const void*, int, std::uint32_t,
                   std::uint16_t) -> std::optional<int> {
    if (calls++ > 0) return std::nullopt;
    net::setLastError(net::WSAEWOULDBLOCK);
    return net::SOCKET_ERROR;
  };
  net::setFaultHooks(hooks);
  EXPECT_EQ(net::sendTo(s, "x", 1, kLoopback, htons(port)), net::SOCKET_ERROR);
  EXPECT_EQ(net::lastError(), 10035);
  ASSERT_TRUE(plat::runUntil([&] { return wnd.got.size() == 2; }, 2000));
  EXPECT_EQ(wnd.got[1].msg, 1230u);
  EXPECT_EQ(wnd.got[1].l, plat::FD_WRITE);
  net::closeSocket(s);
}

// A host that runs the loop from its own notifiers (the Qt backend) is woken only for what it
// cannot see itself: a socket re-armed by its own handler is still watched, so the datagram that
// the handler received costs no write and read of the wake descriptor.
TEST_F(Sockets, TheHostIsWokenOnlyForASocketItNoLongerWatches) {
  auto wakeReadable = [] {
    pollfd p{plat::wakeFd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  auto drainWake = [] {
    std::uint64_t v;
    while (::read(plat::wakeFd(), &v, sizeof v) > 0) {
    }
  };
  auto hostWatches = [](int fd) {
    bool read = false;
    plat::watchedFds([&](const plat::WatchedFd& w) { read = read || (w.fd == fd && w.read); });
    return read;
  };
  std::uint16_t port = 0;
  plat::SOCKET rx = boundSocket(&port);
  plat::SOCKET tx = net::udpSocket();
  const int fd = net::fdOf(rx);
  struct Receiver : plat::Window {
    plat::LRESULT windowProc(plat::UINT, plat::WPARAM w, plat::LPARAM) override {
      ++notified;
      char buf[16];
      if (receive) received += net::recvFrom(w, buf, sizeof buf, nullptr, nullptr) > 0;
      return 0;
    }
    bool receive = true;
    int notified = 0;
    int received = 0;
  } wnd;
  ASSERT_TRUE(plat::asyncSelect(rx, &wnd, 1224, plat::FD_READ));
  plat::dispatchPending();
  ASSERT_TRUE(hostWatches(fd));
  auto deliverOne = [&](const char* text) {
    drainWake();
    ASSERT_EQ(net::sendTo(tx, text, 3, kLoopback, htons(port)), 3);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1);
    plat::dispatchPending();
  };

  for (const char* text : {"one", "two", "six"}) {
    deliverOne(text);
    EXPECT_FALSE(wakeReadable()) << text;
    EXPECT_TRUE(hostWatches(fd)) << text;
  }
  EXPECT_EQ(wnd.notified, 3);
  EXPECT_EQ(wnd.received, 3);

  // A handler that leaves the datagram: the host stops watching, and a later receive from
  // elsewhere must wake it to watch again.
  wnd.receive = false;
  deliverOne("ten");
  EXPECT_EQ(wnd.notified, 4);
  EXPECT_FALSE(hostWatches(fd));
  drainWake();
  char buf[16];
  EXPECT_EQ(net::recvFrom(rx, buf, sizeof buf, nullptr, nullptr), 3);
  EXPECT_TRUE(wakeReadable());
  EXPECT_TRUE(hostWatches(fd));
  drainWake();
  net::closeSocket(rx);
  net::closeSocket(tx);
}

// A lock-step peer's replies, each sent as soon as the previous datagram arrives: with a read
// linger the host's one notification serves the following ones too (within its 4 ms), without
// it each needs its own.
TEST_F(Sockets, ALingeringSocketServesALockStepPeerWithinOneNotification) {
  for (unsigned linger : {0u, 2000u}) {
    SCOPED_TRACE(linger);
    // The most one notification served tells the linger (over 1000 exchanges the peer answers
    // within it at least once, even on a loaded machine) and that it ends by itself: 4 ms hold
    // far fewer than the 1000 round trips a peer that answers at once makes.
    const int count = 1000;
    LockStep r = lockStep(linger, 0, {}, count);
    if (linger == 0) {
      EXPECT_EQ(r.most, 1);
    } else {
      EXPECT_GT(r.most, 1);
      EXPECT_LT(r.most, count);
    }
    EXPECT_EQ(r.handled, count);
  }
}

// A lock-step peer slower than a linger can wait for is not waited for: its datagram costs one
// sleep (the host's), not a wait that ends just before it comes and then the host's as well.
TEST_F(Sockets, ALingeringSocketSleepsOncePerDatagramOfASlowPeer) {
  for (int delayUs : {2000, 5000}) {
    SCOPED_TRACE(delayUs);
    LockStep r = lockStep(4000, 200, std::chrono::microseconds(delayUs), 40);
    EXPECT_EQ(r.handled, 40);
    // Voluntary switches are this thread's own sleeps; a few go to learning the peer's pace.
    EXPECT_LE(r.sleeps, r.handled + 6) << "voluntary context switches";
  }
}

// A peer slower than the spin is slept for: the thread spins for a few of its replies, until
// it has seen their pace, then sleeps (spinning for each would take half the thread's time).
TEST_F(Sockets, ASpinningLingerSleepsForAPeerSlowerThanTheSpin) {
  LockStep r = lockStep(3000, 1000, std::chrono::microseconds(2000), 40);
  EXPECT_EQ(r.handled, 40);
  const long wallUs = std::chrono::duration_cast<std::chrono::microseconds>(r.wall).count();
  EXPECT_GT(wallUs, 39 * 2000);
  EXPECT_LT(r.cpuUs, wallUs / 4) << "CPU " << r.cpuUs << " us of " << wallUs << " us";
}

TEST(SocketLayer, ErrnoMapsToTheWindowsSocketsNumbers) {
  struct Case {
    int err;
    int wsa;
  } cases[] = {{EAGAIN, 10035},      {EADDRINUSE, 10048},    {EACCES, 10013}, {EMSGSIZE, 10040},
               {ENETUNREACH, 10051}, {EADDRNOTAVAIL, 10049}, {EINVAL, 10022}};
  for (auto c : cases) EXPECT_EQ(net::wsaErrorFromErrno(c.err), c.wsa) << c.err;
}

TEST(SocketLayer, SelectParamPacksEventAndError) {
  plat::LPARAM l = plat::makeSelectParam(plat::FD_READ, 10054);
  EXPECT_EQ(plat::loWord(l), 1);
  EXPECT_EQ(plat::hiWord(l), 10054);
}

TEST(HostAddress, SettingNamesAnAddressOrAnInterface) {
  setenv("VORNET_HOST_ADDR", "192.168.0.200", 1);
  auto a = net::hostAddress();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(net::dotted(*a), "192.168.0.200");
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&*a);
  EXPECT_EQ(b[0], 192);  // network order: first octet in the lowest byte
  EXPECT_EQ(b[3], 200);
  setenv("VORNET_HOST_ADDR", "no-such-interface0", 1);
  EXPECT_FALSE(net::hostAddress().has_value());
  unsetenv("VORNET_HOST_ADDR");
  if (auto h = net::hostAddress()) {
    EXPECT_NE(net::dotted(*h).rfind("127.", 0), 0u);  // never a loopback address
  }
}

}  // namespace

namespace {

// Runs `body` on a thread of its own in a fresh network namespace that has only its loopback
// interface, with 10.77.0.1 added to it: an off-loopback address that never leaves the machine,
// so the guard can be tested without any chance of sending on the machine's interfaces. The
// namespace is not named under /run/netns, so the guard must treat it like the host's.
// Returns false when no namespace can be made here.
bool inPrivateNamespace(const std::function<void()>& body) {
  bool made = false;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ifreq alias{};
    std::strncpy(alias.ifr_name, "lo:1", IFNAMSIZ - 1);
    auto* sa = reinterpret_cast<sockaddr_in*>(&alias.ifr_addr);
    sa->sin_family = AF_INET;
    sa->sin_addr.s_addr = htonl(0x0A4D0001);  // 10.77.0.1
    ok = ok && ::ioctl(fd, SIOCSIFADDR, &alias) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) return;
    made = true;
    body();
  });
  t.join();
  return made;
}

TEST(NetGuard, TestsCannotSendOffLoopbackOutsideATestNamespace) {
  if (!getenv("VORNET_NET_GUARD")) GTEST_SKIP() << "runs under ctest, which sets VORNET_NET_GUARD";
  ASSERT_EQ(net::wsaStartup(0x0101), 0);
  const std::uint32_t offLoopback = htonl(0x0A4D0001);
  int refused = 0, refusedError = 0, rawSend = -1, loopbackSend = -1;
  bool made = inPrivateNamespace([&] {
    plat::SOCKET s = net::udpSocket();
    refused = net::sendTo(s, "x", 1, offLoopback, htons(9));
    refusedError = net::lastError();
    loopbackSend = net::sendTo(s, "x", 1, htonl(INADDR_LOOPBACK), htons(9));
    // Without the guard the same datagram goes out: the refusal is the guard's, not the kernel's.
    int raw = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = offLoopback;
    to.sin_port = htons(9);
    rawSend =
        static_cast<int>(::sendto(raw, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to));
    ::close(raw);
    net::closeSocket(s);
  });
  net::wsaCleanup();
  if (!made) GTEST_SKIP() << "cannot create a private network namespace here (needs root)";
  EXPECT_EQ(rawSend, 1);
  EXPECT_EQ(refused, net::SOCKET_ERROR);
  EXPECT_EQ(refusedError, net::WSAENETUNREACH);
  EXPECT_EQ(loopbackSend, 1);  // loopback allowed
}

TEST(NetGuard, SendsThroughANamedInterfaceAreRefusedLikeTheOthers) {
  if (!getenv("VORNET_NET_GUARD")) GTEST_SKIP() << "runs under ctest, which sets VORNET_NET_GUARD";
  ASSERT_EQ(net::wsaStartup(0x0101), 0);
  const std::uint32_t offLoopback = htonl(0x0A4D0001);
  int via = 0, viaError = 0, fan = 0, fanError = 0;
  net::FanOut f;
  bool made = inPrivateNamespace([&] {
    plat::SOCKET s = net::udpSocket();
    net::setBroadcast(s, true);
    const unsigned lo = ::if_nametoindex("lo");
    via = net::sendToVia(s, "x", 1, offLoopback, htons(9), lo, offLoopback);
    viaError = net::lastError();
    // A stand-in interface: lo carries 10.77.0.1 here, so nothing could leave the machine.
    net::Interface i;
    i.name = "lo";
    i.index = lo;
    i.addr = offLoopback;
    fan = net::broadcastVia(s, "x", 1, htons(9), {i, i}, &f);
    fanError = net::lastError();
    net::closeSocket(s);
  });
  net::wsaCleanup();
  if (!made) GTEST_SKIP() << "cannot create a private network namespace here (needs root)";
  EXPECT_EQ(via, net::SOCKET_ERROR);
  EXPECT_EQ(viaError, net::WSAENETUNREACH);
  EXPECT_EQ(fan, net::SOCKET_ERROR);
  EXPECT_EQ(fanError, net::WSAENETUNREACH);
  EXPECT_EQ(f.tried, 2);
  EXPECT_EQ(f.sent, 0);
  EXPECT_EQ(net::errorText(fanError), "Network is unreachable");
}

}  // namespace
