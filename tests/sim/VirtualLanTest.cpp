// The harness itself: namespaces, addresses, broadcast reachability and clean teardown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/support/VirtualLan.h"

namespace {

// Two of the tests build a virtual LAN and skip where none is available; the third starts gatewayd
// straight from the test's own namespace and expects a refusal. Namespaces are observed from
// outside the harness: by name under /var/run/netns, and by the link that identifies the one a
// thread is in.
bool nsExists(const std::string& ns) { return std::ifstream("/var/run/netns/" + ns).good(); }

// readlink adds no terminator, so the string is built from the returned length; a failed read
// gives an empty string.
std::string readNetNsId(const char* path) {
  char buf[64] = {};
  ssize_t n = ::readlink(path, buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

}  // namespace

TEST(VirtualLan, BroadcastFromPcReachesEveryGatewayHostAndNothingIsLeftBehind) {
  std::string why;
  if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
  // Declared outside the block because the names are still needed once lan has been destroyed.
  std::string pcNs, gw2Ns;
  {
    VirtualLan lan(2);
    ASSERT_TRUE(lan.ok()) << lan.error();
    pcNs = lan.nsName("pc");
    gw2Ns = lan.nsName("gw2");
    EXPECT_TRUE(nsExists(pcNs));
    EXPECT_TRUE(nsExists(gw2Ns));
    EXPECT_EQ(VirtualLan::address("pc"), "192.168.0.200");
    EXPECT_EQ(VirtualLan::address("gw2"), "192.168.0.2");

    // Both receivers are bound before the send, since UDP does not keep a datagram for a socket
    // opened later.
    int rx1 = lan.udpSocket("gw1", 7777);
    int rx2 = lan.udpSocket("gw2", 7777);
    int tx = lan.udpSocket("pc", 7777);
    ASSERT_GE(rx1, 0);
    ASSERT_GE(rx2, 0);
    ASSERT_GE(tx, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(7777);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ASSERT_EQ(::sendto(tx, "ping", 4, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 4);
    for (int s : {rx1, rx2}) {
      pollfd p{s, POLLIN, 0};
      // The 2-second limit turns a lost broadcast into a failure; recvfrom alone would block
      // forever.
      ASSERT_EQ(::poll(&p, 1, 2000), 1);
      char buf[16];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ASSERT_EQ(::recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len), 4);
      EXPECT_EQ(from.sin_addr.s_addr, VirtualLan::addressN("pc"));
    }
    ::close(rx1);
    ::close(rx2);
    ::close(tx);

    // enter/leave move only this thread, and only for as long as asked.
    std::string home = readNetNsId("/proc/thread-self/ns/net");
    lan.enter("gw1");
    EXPECT_NE(readNetNsId("/proc/thread-self/ns/net"), home);
    lan.leave();
    EXPECT_EQ(readNetNsId("/proc/thread-self/ns/net"), home);

    // A spawned process really runs in the namespace it was given.
    std::string out;
    EXPECT_EQ(lan.run("gw2", {"/usr/sbin/ip", "-4", "-o", "addr", "show", "dev", "eth0"}, &out,
                      std::chrono::seconds(10)),
              0);
    EXPECT_NE(out.find("192.168.0.2/24"), std::string::npos) << out;
    // Still asleep when the block ends, so teardown has to remove gw1's namespace with a live
    // process in it.
    pid_t sleeper = lan.spawn("gw1", {"/bin/sleep", "60"});
    ASSERT_GT(sleeper, 0);
  }
  EXPECT_FALSE(nsExists(pcNs));
  EXPECT_FALSE(nsExists(gw2Ns));
}

TEST(VirtualLan, HostNamespaceGainsNoInterface) {
  std::string why;
  if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
  std::string before, after;
  auto links = [](std::string* out) {
    FILE* p = ::popen("/usr/sbin/ip -o link show", "r");
    char buf[512];
    while (p && ::fgets(buf, sizeof buf, p)) *out += buf;
    if (p) ::pclose(p);
  };
  links(&before);
  VirtualLan lan(3);
  ASSERT_TRUE(lan.ok()) << lan.error();
  links(&after);
  // With -o, ip prints one line per interface, so counting newlines counts interfaces, whatever
  // their state.
  auto count = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(count(before), count(after)) << after;
}

TEST(Gatewayd, RefusesToRunInTheHostNamespace) {
  // The guard acts before any socket is opened; should it ever fail, the silent fault and the
  // time limit still keep this gatewayd from sending anything on the host's interfaces.
  std::string out;
  // The shell appends the exit status to the captured text; timeout passes on gatewayd's own
  // status, or gives 124 if the 5 seconds run out.
  FILE* p = ::popen(
      ("timeout 5 " + VirtualLan::binary("gatewayd") + " --fault silent 2>&1; echo rc=$?").c_str(),
      "r");
  ASSERT_NE(p, nullptr);
  char buf[512];
  while (::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  EXPECT_NE(out.find("gatewayd: refusing to start: "), std::string::npos) << out;
  // The newline ends the number, so a status such as 30 would not match.
  EXPECT_NE(out.find("rc=3\n"), std::string::npos) << out;
}
