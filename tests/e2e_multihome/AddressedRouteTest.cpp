// A request addressed to one gateway leaves only through the interface that gateway answered
// on: a listener on each LAN of a two-interface PC records every setup request it hears.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/NetInterfaces.h"
#include "link/Vornet_lib.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every setup request (magic, reply bit clear) heard on port 777 of one host.
class Listener {
 public:
  Listener(VirtualLan& lan, const std::string& host) : m_fd(lan.udpSocket(host, 777)) {
    m_thread = std::thread([this] {
      std::uint8_t buf[1600];
      while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n < 12 || buf[0] != 0x7E || buf[1] != 0xFF || buf[2] != 0xE1 || buf[3] != 0x88 ||
            (buf[10] & 0x80))
          continue;
        std::lock_guard lock(m_mutex);
        m_heard.emplace_back(buf, buf + n);
      }
    });
  }
  ~Listener() {
    m_stop = true;
    m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok() const { return m_fd >= 0; }
  // The requests addressed to mac, by command code.
  std::vector<Bytes> addressedTo(const Bytes& mac) {
    std::lock_guard lock(m_mutex);
    std::vector<Bytes> out;
    for (const Bytes& d : m_heard)
      if (Bytes(d.begin() + 4, d.begin() + 10) == mac) out.push_back(d);
    return out;
  }
  void clear() {
    std::lock_guard lock(m_mutex);
    m_heard.clear();
  }

 private:
  int m_fd;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::vector<Bytes> m_heard;
  std::thread m_thread;
};

bool hasCode(const std::vector<Bytes>& ds, std::uint8_t code) {
  for (const Bytes& d : ds)
    if (d[10] == code) return true;
  return false;
}

const Bytes kMacA = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};
const Bytes kMacB = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x03};

// gw1 (10.1.0.1, behind eth0) and gw3 (192.168.7.3, behind eth1) run gatewayd; gw2 and gw4
// listen on their LANs.
class AddressedRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    m_dir = m_tmp.path();
    m_lan = std::make_unique<VirtualLan>(VirtualLan::TwoLans{2, 2, true});
    ASSERT_TRUE(m_lan->ok()) << m_lan->error();
    const pid_t gw1 = m_lan->spawn("gw1", {VirtualLan::binary("gatewayd"), "--index", "1",
                                           "--lan-ip", "10.1.0.1", "--password", "pw1"});
    const pid_t gw3 = m_lan->spawn("gw3", {VirtualLan::binary("gatewayd"), "--index", "3",
                                           "--lan-ip", "192.168.7.3", "--password", "pw3"});
    m_a = std::make_unique<Listener>(*m_lan, "gw2");
    m_b = std::make_unique<Listener>(*m_lan, "gw4");
    ASSERT_TRUE(m_a->ok() && m_b->ok());
    ASSERT_TRUE(gw1 > 0 && vtest::waitForUdpPort(gw1, 777));
    ASSERT_TRUE(gw3 > 0 && vtest::waitForUdpPort(gw3, 777));
  }
  void TearDown() override {
    m_a.reset();
    m_b.reset();
    m_lan.reset();
  }
  int vornet(std::vector<std::string> args, std::string* err) {
    args.insert(args.begin(), VirtualLan::binary("vornet"));
    std::string out;
    return m_lan->run("pc", args, &out, 90s, err);
  }

  TempDir m_tmp{"vornet-route"};
  std::filesystem::path m_dir;
  std::unique_ptr<VirtualLan> m_lan;
  std::unique_ptr<Listener> m_a, m_b;
};

TEST_F(AddressedRoute, EveryAddressedVornetCommandStaysOnItsGatewaysLan) {
  struct Case {
    std::vector<std::string> args;
    std::uint8_t code;  // the request that must reach the gateway's own LAN
  };
  const std::string cfg = (m_dir / "a.cfg").string();
  const std::vector<Case> cases = {
      {{"config", "get", "--ip", "10.1.0.1", "-o", cfg}, 0x02},
      {{"config", "set", "sys.device_alias=GW-ETH0", "--ip", "10.1.0.1", "--yes", "--wait", "1"},
       0x03},
      {{"users", "--ip", "10.1.0.1"}, 0x06},
      {{"sessions", "--ip", "10.1.0.1"}, 0x0C},
      {{"wan", "--ip", "10.1.0.1"}, 0x02},
      {{"reset", "--ip", "10.1.0.1", "--yes"}, 0x09},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    m_a->clear();
    m_b->clear();
    std::string err;
    vornet(c.args, &err);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(hasCode(m_a->addressedTo(kMacA), c.code)) << err;
    const auto foreign = m_b->addressedTo(kMacA);
    EXPECT_TRUE(foreign.empty()) << foreign.size() << " requests for gw1 on eth1's LAN, first "
                                 << "code " << (foreign.empty() ? 0 : int(foreign[0][10]));
  }
}

}  // namespace

// With --all, users and sessions ask both gateways at once (a process per gateway): each one's
// requests still leave only through the interface it answered on.
TEST_F(AddressedRoute, FleetReadsKeepEachGatewaysRequestsOnItsLan) {
  for (const auto& [verb, code] : {std::pair<std::string, std::uint8_t>{"users", 0x06},
                                   std::pair<std::string, std::uint8_t>{"sessions", 0x0C}}) {
    SCOPED_TRACE(verb);
    m_a->clear();
    m_b->clear();
    std::string err;
    EXPECT_EQ(vornet({verb, "--all"}, &err), 0) << err;
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(hasCode(m_a->addressedTo(kMacA), code)) << err;
    EXPECT_TRUE(hasCode(m_b->addressedTo(kMacB), code)) << err;
    EXPECT_EQ(m_b->addressedTo(kMacA).size(), 0u);
    EXPECT_EQ(m_a->addressedTo(kMacB).size(), 0u);
  }
}
