// The TFTP server's sockets: the retry rule of sends (virtual clock, injected failures), the
// request and data sockets on loopback, and the close rules.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/Clock.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScopedUi.h"

namespace {

using namespace linktest;

// Sets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old, m_had = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (m_had)
      setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

std::uint32_t boundAddr(plat::SOCKET s) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ::getsockname(plat::net::fdOf(s), reinterpret_cast<sockaddr*>(&sa), &len);
  return sa.sin_addr.s_addr;
}

class TftpSockets : public LinkTest {};

TEST_F(TftpSockets, SendRetriesThreeTimesOneSecondApart) {
  struct Case {
    const char* what;
    std::vector<int> failures;  // error of each failing try, in order; then the send succeeds
    int result, calls;
    plat::Millis elapsed;
  } cases[] = {
      {"first try succeeds", {}, 5, 1, 0},
      {"would block", {plat::net::WSAEWOULDBLOCK}, 0, 1, 0},
      {"one failure, first retry succeeds", {plat::net::WSAENETDOWN}, 5, 2, 0},
      {"two failures", {plat::net::WSAENOBUFS, plat::net::WSAENOBUFS}, 5, 3, 1000},
      {"three failures, last retry succeeds", {10050, 10055, 10065}, 5, 4, 2000},
      {"keeps failing", {10050, 10050, 10050, 10050, 10050}, -2, 4, 3000},
  };
  plat::useVirtualClock(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t calls = 0;
    plat::net::FaultHooks h;
    h.send = [&](plat::SOCKET s, const void* d, int len, std::uint32_t addr,
                 std::uint16_t port) -> std::optional<int> {
      EXPECT_EQ(s, 9u);
      EXPECT_EQ(std::memcmp(d, "\0\3\0\1x", 5), 0);
      EXPECT_EQ(addr, 0x0100A8C0u);
      EXPECT_EQ(port, 0x3412);  // passed through as given
      if (calls++ < c.failures.size()) {
        plat::net::setLastError(c.failures[calls - 1]);
        return plat::net::SOCKET_ERROR;
      }
      return len;
    };
    plat::net::setFaultHooks(h);
    plat::Millis t0 = plat::nowMs();
    EXPECT_EQ(TFTP_DATAGRAM_Tx(9, "\0\3\0\1x", 5, 0x0100A8C0u, 0x3412), c.result);
    EXPECT_EQ(plat::nowMs() - t0, c.elapsed);
    EXPECT_EQ(calls, static_cast<std::size_t>(c.calls));
  }
  plat::useVirtualClock(false);
}

class TftpLoopback : public LinkTest {
 protected:
  ScopedEnv m_env{"VORNET_HOST_ADDR", "127.0.0.1"};
  NullWindow m_wnd;
  vtest::ScopedUi m_ui;
};

TEST_F(TftpLoopback, RequestSocketIsReturnedSilentlyWhenPort69IsTaken) {
  int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(69);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Already taken by someone else is as good for this test, and so is a port this user may not
  // bind (no root): the library's own bind then fails too, and it examines no bind result.
  if (::bind(holder, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ASSERT_TRUE(errno == EADDRINUSE || errno == EACCES) << std::strerror(errno);
  }

  int starts = plat::net::startupCount();
  std::uint32_t pc = 0;
  plat::SOCKET req = TFTP_DSocket_Open(&m_wnd, &pc);
  EXPECT_NE(req, 0u);
  EXPECT_EQ(pc, htonl(INADDR_LOOPBACK));
  EXPECT_NE(plat::net::localPort(req), 69);
  EXPECT_TRUE(m_ui->boxes().empty());
  EXPECT_EQ(plat::net::startupCount(), starts + 1);

  // Each transfer gets a data socket on a port of the platform's choice, never 69.
  plat::SOCKET d1 = OpenDataSocket(pc, &m_wnd);
  plat::SOCKET d2 = OpenDataSocket(pc, &m_wnd);
  ASSERT_NE(d1, 0u);
  ASSERT_NE(d2, 0u);
  for (plat::SOCKET d : {d1, d2}) {
    EXPECT_NE(plat::net::localPort(d), 0);
    EXPECT_NE(plat::net::localPort(d), 69);
    EXPECT_EQ(boundAddr(d), htonl(INADDR_LOOPBACK));
  }
  EXPECT_NE(plat::net::localPort(d1), plat::net::localPort(d2));
  EXPECT_TRUE(m_ui->boxes().empty());

  plat::net::closeSocket(d2);
  EXPECT_EQ(TFTP_CloseSocket(&d1, &req), 1);
  EXPECT_EQ(d1, 0u);
  EXPECT_EQ(req, 0u);
  EXPECT_EQ(plat::net::startupCount(), starts);
  ::close(holder);
}

TEST_F(TftpLoopback, CloseRules) {
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  int starts = plat::net::startupCount();
  plat::SOCKET first = 0;
  plat::SOCKET second = OpenDataSocket(htonl(INADDR_LOOPBACK), &m_wnd);
  ASSERT_NE(second, 0u);
  EXPECT_EQ(TFTP_CloseSocket(&first, &second), 0);
  EXPECT_NE(second, 0u);
  EXPECT_GE(plat::net::fdOf(second), 0);  // still open
  EXPECT_EQ(plat::net::startupCount(), starts);

  // Second already 0: the first is closed, nothing is released.
  plat::SOCKET none = 0;
  EXPECT_EQ(TFTP_CloseSocket(&second, &none), 0);
  EXPECT_EQ(second, 0u);
  EXPECT_EQ(plat::net::startupCount(), starts);
  plat::net::wsaCleanup();
}

TEST_F(TftpLoopback, FailuresAreShownWithTheStopIcon) {
  struct Case {
    const char* what;
    bool requestSocket;       // else a data socket
    plat::SOCKET fakeSocket;  // INVALID_SOCKET: creation fails with WSAEMFILE
    std::uint32_t bindAddr;
    const char* text;  // null: nothing shown
  } cases[] = {
      {"request socket cannot be created", true, plat::net::INVALID_SOCKET, 0,
       "Failed to open the datagram socket #10024"},
      {"request socket cannot be selected", true, 987654, 0, nullptr},
      {"data socket cannot be created", false, plat::net::INVALID_SOCKET, 0,
       "Failed to open the datagram socket #10024"},
      {"data socket cannot be selected", false, 987654, 0, "Fail to add DATA_ASYNC event!"},
      // An address this host does not have.
      {"data socket cannot be bound", false, 0, htonl(0x0AFFFF01), "DATA socket bind error!"},
  };
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_ui->clear();
    plat::net::FaultHooks h;
    if (c.fakeSocket != 0) {
      plat::SOCKET fake = c.fakeSocket;
      h.socket = [fake]() -> std::optional<plat::SOCKET> {
        plat::net::setLastError(plat::net::WSAEMFILE);
        return fake;
      };
    }
    plat::net::setFaultHooks(h);
    int starts = plat::net::startupCount();
    std::uint32_t pc = 0;
    plat::SOCKET s =
        c.requestSocket ? TFTP_DSocket_Open(&m_wnd, &pc) : OpenDataSocket(c.bindAddr, &m_wnd);
    EXPECT_EQ(s, 0u);
    auto boxes = m_ui->boxes();
    if (!c.text) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.text);
      EXPECT_EQ(boxes[0].caption, "Vornet_lib");
      EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
    }
    // The request socket's start stays made also when a later step fails.
    if (c.requestSocket) {
      EXPECT_EQ(plat::net::startupCount(), starts + 1);
      plat::net::wsaCleanup();
    }
  }
  plat::net::wsaCleanup();
}

TEST_F(TftpLoopback, SocketsLayerThatCannotStartIsReported) {
  plat::net::FaultHooks h;
  h.startup = [](std::uint16_t) -> std::optional<int> { return 10091; };
  plat::net::setFaultHooks(h);
  std::uint32_t pc = 0;
  EXPECT_EQ(TFTP_DSocket_Open(&m_wnd, &pc), 0u);
  auto boxes = m_ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't find WinSock.DLL");
  EXPECT_EQ(boxes[0].caption, "Vornet_lib");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
}

TEST_F(TftpLoopback, NoAddressOfItsOwnFailsWithoutAMessage) {
  ScopedEnv env("VORNET_HOST_ADDR", "no-such-interface0");
  int starts = plat::net::startupCount();
  std::uint32_t pc = 5;
  EXPECT_EQ(TFTP_DSocket_Open(&m_wnd, &pc), 0u);
  EXPECT_EQ(pc, 0u);
  EXPECT_TRUE(m_ui->boxes().empty());
  EXPECT_EQ(plat::net::startupCount(), starts + 1);
  plat::net::wsaCleanup();
}

}  // namespace
