// The setup and TFTP sockets on a private LAN of network namespaces: what goes on the wire,
// byte for byte, and broadcast replies reaching the wildcard-bound setup socket. Real
// broadcasts happen only here, from the PC namespace that the test thread enters.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/LinkFixture.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/VirtualLan.h"

namespace {

using namespace linktest;

bool threadIsIn(const std::string& ns) {
  struct stat mine {
  }, want{};
  return ::stat("/proc/thread-self/ns/net", &mine) == 0 &&
         ::stat(("/var/run/netns/" + ns).c_str(), &want) == 0 && mine.st_ino == want.st_ino &&
         mine.st_dev == want.st_dev;
}

struct Captured {
  Bytes bytes;
  std::uint32_t from = 0;
  std::uint16_t fromPort = 0;
  std::uint32_t to = 0;  // destination address of the datagram
};

// One datagram from a socket with IP_PKTINFO on, or nothing after timeoutMs.
std::optional<Captured> capture(int fd, int timeoutMs = 2000) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) != 1) return std::nullopt;
  std::uint8_t buf[2048];
  sockaddr_in from{};
  iovec iov{buf, sizeof buf};
  alignas(cmsghdr) char ctl[256];
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof from;
  m.msg_iov = &iov;
  m.msg_iovlen = 1;
  m.msg_control = ctl;
  m.msg_controllen = sizeof ctl;
  ssize_t n = ::recvmsg(fd, &m, 0);
  if (n < 0) return std::nullopt;
  Captured c;
  c.bytes.assign(buf, buf + n);
  c.from = from.sin_addr.s_addr;
  c.fromPort = ntohs(from.sin_port);
  for (cmsghdr* h = CMSG_FIRSTHDR(&m); h; h = CMSG_NXTHDR(&m, h))
    if (h->cmsg_level == IPPROTO_IP && h->cmsg_type == IP_PKTINFO)
      c.to = reinterpret_cast<in_pktinfo*>(CMSG_DATA(h))->ipi_addr.s_addr;
  return c;
}

// A window that handles its setup socket's notifications the way the program's windows do.
class SetupWindow : public plat::Window {
 public:
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM w, plat::LPARAM l) override {
    if (msg == WM_SETUP_SOCKET && plat::hiWord(l) == 0 && plat::loWord(l) == plat::FD_READ) {
      ++reads;
      Receive(static_cast<plat::SOCKET>(w), pcAddr, this, state);
    }
    return 0;
  }
  std::uint32_t pcAddr = 0;
  std::int32_t state[CMD_STATE_SLOTS] = {3, 3, 3, 3, 3};
  int reads = 0;
};

class OnVirtualLan : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_lan = std::make_unique<VirtualLan>(1);
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    m_gw = m_lan->udpSocket("gw1", 777);
    ASSERT_GE(m_gw, 0);
    int on = 1;
    ASSERT_EQ(::setsockopt(m_gw, IPPROTO_IP, IP_PKTINFO, &on, sizeof on), 0);
    if (const char* old = std::getenv("VORNET_HOST_ADDR")) m_oldHostAddr = old;
    unsetenv("VORNET_HOST_ADDR");  // the platform finds the PC's address itself
    m_lan->enter("pc");
    m_entered = true;
    // Sends stay captured unless this thread really is in the PC namespace.
    ASSERT_TRUE(threadIsIn(m_lan->nsName("pc")));
    plat::net::clearFaultHooks();
  }
  void TearDown() override {
    if (m_entered) {
      m_capture.install();
      m_lan->leave();
    }
    if (!m_oldHostAddr.empty()) setenv("VORNET_HOST_ADDR", m_oldHostAddr.c_str(), 1);
    if (m_gw >= 0) ::close(m_gw);
    m_lan.reset();
    LinkTest::TearDown();
  }
  std::unique_ptr<VirtualLan> m_lan;
  int m_gw = -1;
  bool m_entered = false;
  std::string m_oldHostAddr;
};

TEST_F(OnVirtualLan, DiscoveryAndSetConfigGoOutByteForByte) {
  SetupWindow wnd;
  int starts = plat::net::startupCount();
  plat::SOCKET s = DSocket_Open(&wnd, &wnd.pcAddr);
  ASSERT_NE(s, 0u);
  EXPECT_EQ(wnd.pcAddr, VirtualLan::addressN("pc"));
  EXPECT_EQ(plat::net::localPort(s), 777);
  EXPECT_EQ(plat::net::startupCount(), starts + 1);

  SendCommand(s, CMD_DISCOVER, 0xFFFFFFFF, 0);
  auto d = capture(m_gw);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes,
            (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(d->to, 0xFFFFFFFFu);
  EXPECT_EQ(d->from, VirtualLan::addressN("pc"));
  EXPECT_EQ(d->fromPort, 777);

  const std::uint8_t mac[6] = {0x00, 0x50, 0xBA, 0x0A, 0x0B, 0x0C};
  std::memcpy(reinterpret_cast<std::uint8_t*>(&ThisDevice_mem) + 8, mac, 6);
  for (std::size_t i = 0; i < sizeof devCfg_mem; ++i)
    devCfg_mem[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  SendCommand(s, CMD_SET_CONFIG, 0xFFFFFFFF, 1);
  d = capture(m_gw);
  ASSERT_TRUE(d);
  Bytes expect = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x0A, 0x0B, 0x0C, 0x03, 0x00};
  for (std::size_t i = 0; i < 508; ++i) expect.push_back(static_cast<std::uint8_t>(i ^ 0x5A));
  EXPECT_EQ(d->bytes.size(), 520u);
  EXPECT_EQ(d->bytes, expect);
  EXPECT_EQ(d->to, 0xFFFFFFFFu);

  EXPECT_EQ(CloseMySocket(&s), 1);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(plat::net::startupCount(), starts);
}

TEST_F(OnVirtualLan, BroadcastRepliesReachTheSetupSocketAndOwnRequestsAreIgnored) {
  SetupWindow wnd;
  plat::SOCKET s = DSocket_Open(&wnd, &wnd.pcAddr);
  ASSERT_NE(s, 0u);
  // Our own broadcast comes back to us; it is a request and files nothing.
  SendCommand(s, CMD_DISCOVER, 0xFFFFFFFF, 0);
  ASSERT_TRUE(capture(m_gw));
  EXPECT_TRUE(plat::runUntil([&] { return wnd.reads >= 1; }, 3000));
  EXPECT_EQ(deviceList_Count(), 0);

  // The gateway answers by limited broadcast, as every gateway does.
  Bytes reply = discoveryReply(macN(1), "Gateway-1", {192, 168, 0, 1});
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(777);
  to.sin_addr.s_addr = INADDR_BROADCAST;
  ASSERT_EQ(
      ::sendto(m_gw, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
      static_cast<ssize_t>(reply.size()));
  EXPECT_TRUE(plat::runUntil([&] { return deviceList_Count() == 1; }, 3000));
  ASSERT_EQ(deviceList_Count(), 1);
  EXPECT_STREQ(GetCurDevice(0)->sys.device_alias, "Gateway-1");
  for (int v : wnd.state) EXPECT_EQ(v, 3);
  EXPECT_EQ(CloseMySocket(&s), 1);
}

TEST_F(OnVirtualLan, RequestSocketBindsPort69OnThePcAddressOrIsReturnedUnbound) {
  vtest::ScopedUi ui;
  NullWindow wnd;
  std::uint32_t pc = 0;
  plat::SOCKET first = TFTP_DSocket_Open(&wnd, &pc);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(pc, VirtualLan::addressN("pc"));
  EXPECT_EQ(plat::net::localPort(first), 69);
  // Port 69 now taken: a second request socket is still returned, and nothing is shown.
  std::uint32_t pc2 = 0;
  plat::SOCKET second = TFTP_DSocket_Open(&wnd, &pc2);
  EXPECT_NE(second, 0u);
  EXPECT_NE(plat::net::localPort(second), 69);
  EXPECT_TRUE(ui->boxes().empty());

  plat::SOCKET data = OpenDataSocket(pc, &wnd);
  ASSERT_NE(data, 0u);
  EXPECT_NE(plat::net::localPort(data), 69);
  EXPECT_EQ(TFTP_CloseSocket(&data, &second), 1);
  plat::SOCKET none = 0;
  EXPECT_EQ(TFTP_CloseSocket(&first, &none), 0);
  plat::net::wsaCleanup();  // the first socket's start
}

}  // namespace
