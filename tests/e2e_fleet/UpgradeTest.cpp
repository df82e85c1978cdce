// vornet upgrade against gatewayd on the virtual LAN: the dialog's sequence from the command line,
// its outcomes and their exit statuses.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/firmware/UpgradeRequest.h"
#include "link/Vornet_lib.h"
#include "tests/support/PacketCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpReadiness.h"
#include "tests/support/VirtualLan.h"

using namespace std::chrono_literals;

namespace {

struct UpgradeLan {
  explicit UpgradeLan(int hosts = 1) : lan(hosts) {}
  VirtualLan lan;
  TempDir tmp{"vornet-upgrade"};
  std::string dir = tmp.path().string();

  void gateway(std::vector<std::string> args, int k = 1) {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"), "--index", std::to_string(k),
                                  "--state-dir", dir};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = lan.spawn(VirtualLan::gatewayHost(k), argv);
    ASSERT_TRUE(pid > 0 && vtest::waitForUdpPort(pid, 777)) << "gatewayd did not bind port 777";
  }
  // An image made by gatewayd's builder, e.g. {"--version", "2.05", "--size", "3000"}.
  std::string image(const std::string& name, std::vector<std::string> args) {
    const std::string p = dir + "/" + name;
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"), "--make-image", p};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string err;
    EXPECT_EQ(lan.run(VirtualLan::gatewayHost(1), argv, nullptr, 10s, &err), 0) << err;
    return p;
  }
  int vornet(std::vector<std::string> args, std::string* out, std::string* err) {
    std::vector<std::string> argv{VirtualLan::binary("vornet")};
    argv.insert(argv.end(), args.begin(), args.end());
    return lan.run("pc", argv, out, 120s, err);
  }
};

#define UPGRADE_OR_SKIP(var, ...)                          \
  std::string why_;                                        \
  if (!VirtualLan::available(&why_)) GTEST_SKIP() << why_; \
  UpgradeLan var{__VA_ARGS__};                             \
  ASSERT_TRUE(var.lan.ok()) << var.lan.error()

// The request as the tables lay it out, for the gateway 00:50:BA:00:00:01 and the PC at
// 192.168.0.200 asking for "/fw/a.bin".
TEST(Upgrade, RequestBytesAreTheTablesOnes) {
  const std::uint8_t mac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};
  std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, mac, 6);
  const std::uint8_t pc[4] = {192, 168, 0, 200};
  std::uint32_t pcNet = 0;
  std::memcpy(&pcNet, pc, 4);
  const std::vector<std::uint8_t> want = {0x7E, 0xFF, 0xE1, 0x88,              // magic
                                          0x00, 0x50, 0xBA, 0x00, 0x00, 0x01,  // target
                                          0x0A, 0x00,              // CMD_FW_UPGRADE, reserved
                                          0xC0, 0xA8, 0x00, 0xC8,  // the TFTP server
                                          0x09, 0x00,              // path length
                                          '/',  'f',  'w',  '/',  'a',  '.',  'b', 'i', 'n'};
  EXPECT_EQ(upgradeRequestBytes("/fw/a.bin", pcNet), want);
}

TEST(Upgrade, NewVersionIsRediscoveredAfterProgramming) {
  UPGRADE_OR_SKIP(net);
  net.gateway({"--fw-version", "1.10", "--program-ms", "3000"});
  const std::string img = net.image("good.bin", {"--version", "2.05", "--size", "3000"});
  std::string out, err;
  ASSERT_EQ(net.vornet({"upgrade", img, "--mac", "00:50:BA:00:00:01", "--json"}, &out, &err), 0)
      << err;
  EXPECT_NE(
      out.find(
          "\"firmware_before\": \"1.10\",\n      \"firmware\": \"2.05\",\n      \"status\": 0"),
      std::string::npos)
      << out;
  EXPECT_NE(err.find("Programming... Done"), std::string::npos) << err;
  // Plain lines when stderr is no terminal: the transfer's progress ends at 100%.
  EXPECT_NE(err.find(": sending 100%\n"), std::string::npos) << err;
  EXPECT_EQ(err.find("\r"), std::string::npos);
}

// Another host asks port 69 for the image all through the upgrade: it gets ERROR 5 ("Unknown
// transfer ID") and never a block, and the gateway's transfer goes through.
TEST(Upgrade, StrangersRequestsDoNotDisturbTheTransfer) {
  UPGRADE_OR_SKIP(net, 2);
  // The first ACK of block 3 lost: the transfer waits a retransmission tick, with the stranger
  // sending meanwhile.
  net.gateway({"--fw-version", "1.10", "--program-ms", "1000", "--fault", "tftp-drop-ack=3"});
  const std::string img = net.image("good.bin", {"--version", "3.01", "--size", "20000"});
  const int fd = net.lan.udpSocket(VirtualLan::gatewayHost(2), 0, false);
  ASSERT_GE(fd, 0);
  std::vector<std::vector<unsigned char>> replies;
  std::thread stranger([&] {
    std::vector<unsigned char> rrq{0x00, 0x01};
    rrq.insert(rrq.end(), img.begin(), img.end());
    const char mode[] = "octet";
    rrq.push_back(0);
    rrq.insert(rrq.end(), mode, mode + 5);
    rrq.push_back(0);
    sockaddr_in pc{};
    pc.sin_family = AF_INET;
    pc.sin_port = htons(69);
    pc.sin_addr.s_addr = VirtualLan::addressN("pc");
    for (int i = 0; i < 60; ++i) {  // 6 s at most
      ::sendto(fd, rrq.data(), rrq.size(), 0, reinterpret_cast<sockaddr*>(&pc), sizeof pc);
      std::this_thread::sleep_for(100ms);
      unsigned char buf[600];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        replies.emplace_back(buf, buf + n);
    }
  });
  std::string out, err;
  const int rc = net.vornet({"upgrade", img, "--ip", "192.168.0.1", "--json"}, &out, &err);
  stranger.join();
  ::close(fd);
  ASSERT_EQ(rc, 0) << err;
  EXPECT_NE(out.find("\"firmware\": \"3.01\""), std::string::npos) << out;
  ASSERT_FALSE(replies.empty());
  for (const auto& r : replies) {
    ASSERT_GE(r.size(), 4u);
    EXPECT_EQ(std::vector<unsigned char>(r.begin(), r.begin() + 4),
              (std::vector<unsigned char>{0x00, 0x05, 0x00, 0x05}));
  }
}

// --all upgrades one gateway after the other; without a pick, two gateways are a usage error.
TEST(Upgrade, AllUpgradesEveryGatewayInTurn) {
  UPGRADE_OR_SKIP(net, 2);
  net.gateway({"--fw-version", "1.10", "--program-ms", "800"}, 1);
  net.gateway({"--fw-version", "1.20", "--program-ms", "800"}, 2);
  const std::string img = net.image("good.bin", {"--version", "2.07", "--size", "1500"});
  std::string out, err;
  EXPECT_EQ(net.vornet({"upgrade", img}, &out, &err), 2);
  out.clear();
  err.clear();
  ASSERT_EQ(net.vornet({"upgrade", img, "--all", "--quiet"}, &out, &err), 0) << err;
  EXPECT_NE(out.find("(00:50:BA:00:00:01)  1.10 -> 2.07  upgraded\n"), std::string::npos) << out;
  EXPECT_NE(out.find("(00:50:BA:00:00:02)  1.20 -> 2.07  upgraded\n"), std::string::npos) << out;
  EXPECT_EQ(err, "");
}

TEST(Upgrade, GatewayStatusTextsAndTheirExitStatuses) {
  struct Case {
    std::vector<std::string> gatewayArgs, imageArgs;
    int rc;
    const char* text;
  };
  const Case cases[] = {
      // A bad image is refused after the transfer; the gateway keeps its firmware.
      {{}, {"--size", "1500", "--bad-product"}, 15, "Bad Product ID"},
      {{}, {"--size", "1500", "--bad-checksum"}, 15, "Error Checksum"},
      // The gateway aborts the transfer with an ERROR packet and says why when asked.
      {{"--fault", "tftp-error=2"}, {"--size", "3000"}, 15, "TFTP error pkt"},
      // The gateway's request goes to another port: the PC never hears it.
      {{"--tftp-port", "70"}, {"--size", "700"}, 14, "TFTP Client has no response!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UPGRADE_OR_SKIP(net);
    std::vector<std::string> g{"--fw-version", "1.10", "--program-ms", "1000"};
    g.insert(g.end(), c.gatewayArgs.begin(), c.gatewayArgs.end());
    net.gateway(g);
    const std::string img = net.image("img.bin", c.imageArgs);
    std::string out, err;
    EXPECT_EQ(net.vornet({"upgrade", img}, &out, &err), c.rc) << err;
    EXPECT_NE(err.find(std::string(": ") + c.text + "\n"), std::string::npos) << err;
    EXPECT_NE(out.find("1.10 -> 1.10  failed"), std::string::npos) << out;
  }
}

// A read request for another file from the gateway's own address at another port (any host can
// send with that address), each time one of the first blocks reaches the gateway: the requester
// gets ERROR 1 and nothing else, and the gateway's transfer goes through.
TEST(Upgrade, WrongNameRequestFromTheGatewaysAddressDuringTheTransferIsRefused) {
  UPGRADE_OR_SKIP(net);
  // Block 3's first ACK lost: the transfer waits a retransmission tick with the attack sent.
  net.gateway({"--fw-version", "1.10", "--program-ms", "1000", "--fault", "tftp-drop-ack=3"});
  const std::string img = net.image("good.bin", {"--version", "3.02", "--size", "20000"});
  vtest::TftpRequestAttack attack(net.lan, VirtualLan::gatewayHost(1), VirtualLan::addressN("pc"),
                                  net.dir + "/other.bin");
  ASSERT_TRUE(attack.ok());
  std::string out, err;
  const int rc = net.vornet({"upgrade", img, "--json"}, &out, &err);
  const auto replies = attack.finish();
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(out.find("\"firmware\": \"3.02\""), std::string::npos) << out;
  EXPECT_EQ(attack.sent(), 3);
  ASSERT_EQ(replies.size(), 3u);
  const std::vector<std::uint8_t> fileNotFound{0,   5,   0,   1,   'F', 'i', 'l', 'e', ' ', 'n',
                                               'o', 't', ' ', 'f', 'o', 'u', 'n', 'd', 0};
  for (const auto& r : replies) EXPECT_EQ(r, fileNotFound);
}

// A PC on two LANs: the gateway behind eth1 is told eth1's address (192.168.7.200), and port 69
// listens there, whether the interface was chosen or found by the discovery.
TEST(Upgrade, GatewayBehindTheSecondInterfaceIsToldThatInterfacesAddress) {
  std::string why;
  if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
  const std::vector<std::vector<std::string>> choices = {{}, {"--interface", "eth1"}};
  for (const auto& choice : choices) {
    SCOPED_TRACE(choice.empty() ? "no choice" : choice[1]);
    TempDir dir;
    VirtualLan lan(VirtualLan::TwoLans{1, 1, true});
    ASSERT_TRUE(lan.ok()) << lan.error();
    const std::string img = dir.file("fw.bin");
    std::string err;
    ASSERT_EQ(lan.run("gw2",
                      {VirtualLan::binary("gatewayd"), "--make-image", img, "--version", "2.06",
                       "--size", "3000"},
                      nullptr, 10s, &err),
              0)
        << err;
    for (int k : {1, 2})
      ASSERT_GT(lan.startGateway(k, {"--lan-ip", std::string(k == 1 ? "10.1.0.1" : "192.168.7.2"),
                                     "--fw-version", "1.10", "--program-ms", "1000", "--state-dir",
                                     dir.path().string()}),
                0);
    vtest::UdpCapture capture(lan, "gw2");
    ASSERT_TRUE(capture.ok());
    std::vector<std::string> argv{VirtualLan::binary("vornet"), "upgrade", img, "--mac",
                                  "00:50:BA:00:00:02",          "--json"};
    argv.insert(argv.end(), choice.begin(), choice.end());
    std::string out;
    ASSERT_EQ(lan.run("pc", argv, &out, 120s, &err), 0) << err;
    EXPECT_NE(out.find("\"firmware\": \"2.06\""), std::string::npos) << out;

    // 7E FF E1 88, gw2's LAN MAC, command 0A, 00, 192.168.7.200, the path's length and the path.
    std::vector<std::uint8_t> want = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00,
                                      0x00, 0x02, 0x0A, 0x00, 0xC0, 0xA8, 0x07, 0xC8};
    want.push_back(static_cast<std::uint8_t>(img.size()));
    want.push_back(static_cast<std::uint8_t>(img.size() >> 8));
    want.insert(want.end(), img.begin(), img.end());
    int requests = 0, blocksFromEth1 = 0, blocksFromElsewhere = 0;
    for (const auto& d : capture.drain(300ms)) {
      if (d.dstPort == 777 && d.payload.size() > 10 && d.payload[10] == 0x0A) {
        ++requests;
        EXPECT_EQ(d.payload, want);
      }
      // The blocks come from eth1's address.
      if (d.dstPort != 777 && d.srcPort != 777 && d.payload.size() >= 4 && d.payload[1] == 3)
        ++(d.src == lan.hostAddressN("pc1") ? blocksFromEth1 : blocksFromElsewhere);
    }
    EXPECT_EQ(requests, 1);
    EXPECT_GE(blocksFromEth1, 6);  // 3000 bytes: five full blocks and a short one
    EXPECT_EQ(blocksFromElsewhere, 0);
  }
}

TEST(Upgrade, BadUsageSendsNothing) {
  UPGRADE_OR_SKIP(net);
  std::string out, err;
  EXPECT_EQ(net.vornet({"upgrade"}, &out, &err), 2);
  err.clear();
  EXPECT_EQ(net.vornet({"upgrade", net.dir + "/missing.bin"}, &out, &err), 7);
  EXPECT_EQ(err, "vornet: Can not access " + net.dir + "/missing.bin\n");
  out.clear();
  EXPECT_EQ(net.vornet({"upgrade", "--help"}, &out, &err), 0);
  EXPECT_NE(out.find("14  upgrade: the gateway never asked for the image"), std::string::npos)
      << out;
}

}  // namespace
