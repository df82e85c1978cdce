// The shared test helpers: the dialogs service they restore, the sends they record, the folders
// they remove and the readiness they report.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/SendCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"

namespace {

TEST(ScopedUi, RestoresTheServiceInstalledBeforeIt) {
  plat::ScriptedUi programs;  // a program's own service, as the Qt environments install one
  plat::setUi(&programs);
  {
    vtest::ScopedUi outer;
    {
      vtest::ScopedUi inner;
      EXPECT_EQ(&plat::ui(), &*inner);
    }
    EXPECT_EQ(&plat::ui(), &*outer);
  }
  EXPECT_EQ(&plat::ui(), &programs);
  plat::setUi(nullptr);
}

TEST(SendCapture, RecordsTheBytesAndAddressesAndCanRefuseSockets) {
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  {
    vtest::SendCapture capture(vtest::SendCapture::Sockets::Refused);
    EXPECT_EQ(plat::net::udpSocket(), plat::net::INVALID_SOCKET);
  }
  vtest::SendCapture capture(vtest::SendCapture::Sockets::Open);
  plat::SOCKET s = plat::net::udpSocket();
  ASSERT_NE(s, plat::net::INVALID_SOCKET);
  const unsigned char data[] = {0x7E, 0xFF, 0xE1, 0x88};
  EXPECT_EQ(plat::net::sendTo(s, data, 4, htonl(0x0A000001), htons(777)), 4);
  auto sent = capture.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, (std::vector<std::uint8_t>{0x7E, 0xFF, 0xE1, 0x88}));
  EXPECT_EQ(sent[0].addr, htonl(0x0A000001));
  EXPECT_EQ(sent[0].portNet, htons(777));
  EXPECT_TRUE(capture.take().empty());
  plat::net::closeSocket(s);
  plat::net::wsaCleanup();
}

TEST(TempDir, IsRemovedWithItsContents) {
  std::filesystem::path path;
  {
    TempDir dir("support-test");
    ASSERT_TRUE(dir.ok());
    path = dir.path();
    EXPECT_NE(path.filename().string().find("support-test."), std::string::npos);
    writeFile(dir.file("a"), std::string("x\0y", 3));
    EXPECT_EQ(readFile(dir.file("a")), std::string("x\0y", 3));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(UdpReadiness, SeesOnlyAPortThisProcessHasBound) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // Not yet bound: no port to see, and the wait gives up after its timeout.
  EXPECT_FALSE(vtest::waitForUdpPort(::getpid(), 0, std::chrono::milliseconds(50)));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len), 0);
  const std::uint16_t port = ntohs(sa.sin_port);
  EXPECT_TRUE(vtest::holdsUdpPort(::getpid(), port));
  EXPECT_TRUE(vtest::waitForUdpPort(::getpid(), port, std::chrono::milliseconds(50)));
  EXPECT_FALSE(vtest::holdsUdpPort(::getpid(), static_cast<std::uint16_t>(port + 1)));
  // A child that has not exec'd yet still holds this socket: that is not readiness.
  pid_t child = ::fork();
  if (child == 0) {
    ::usleep(500000);
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  EXPECT_FALSE(vtest::holdsUdpPort(child, port));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(fd);
  EXPECT_FALSE(vtest::holdsUdpPort(::getpid(), port));
  EXPECT_FALSE(vtest::waitForUdpPort(-1, port, std::chrono::milliseconds(10)));
}

}  // namespace
