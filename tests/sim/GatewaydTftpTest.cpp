// gatewayd as the TFTP client of a firmware upgrade, against the Debian TFTP server
// (tftpd-hpa) running in the PC's namespace.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tests/sim/SimLan.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

const char kTftpd[] = "/usr/sbin/in.tftpd";

// The payload is the server's address, the length of the path as two little-endian bytes, and the
// path without a closing zero: "fw.bin" is sent as 06 00 and six characters.
Bytes upgradeRequest(const std::string& path) {
  Bytes payload = hex("C0 A8 00 C8");  // the PC, 192.168.0.200
  payload.push_back(static_cast<uint8_t>(path.size()));
  payload.push_back(static_cast<uint8_t>(path.size() >> 8));
  payload.insert(payload.end(), path.begin(), path.end());
  return request(10, payload, hex("00 50 BA 00 00 01"));
}

// The status word, polled until it is non-zero or `limit` has passed; 0 if never.
int pollStatus(SimLan& net, std::chrono::milliseconds limit) {
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < limit) {
    auto rx = net.ask(request(11, {}, hex("00 50 BA 00 00 01")), 150ms, 1);
    // A status reply is 12 header bytes and 4 of payload. A lost or different reply, like a status
    // of 0, just leads to another poll.
    if (!rx.empty() && rx[0].bytes.size() == 16 && (rx[0].bytes[12] | rx[0].bytes[13])) {
      // Little-endian: 131 arrives as 83 00.
      return rx[0].bytes[12] | rx[0].bytes[13] << 8;
    }
  }
  return 0;
}

// The firmware version from discovery once it differs from 1.10; "" if it never does.
std::string pollNewVersion(SimLan& net, std::chrono::milliseconds limit) {
  auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < limit) {
    auto rx = net.ask(request(1), 150ms, 1);
    // The version is the last two bytes of the 98-byte discovery reply. Silence during a restart
    // is passed over like the old version. The numbers are printed without padding, so an image
    // built as 2.05 reads "2.5" here.
    if (!rx.empty() && rx[0].bytes.size() == 98 && !(rx[0].bytes[96] == 1 && rx[0].bytes[97] == 10))
      return std::to_string(rx[0].bytes[96]) + "." + std::to_string(rx[0].bytes[97]);
  }
  return "";
}

}  // namespace

TEST(GatewaydTftp, DownloadsChecksAndProgramsImagesFromARealTftpServer) {
  SIM_LAN_OR_SKIP(net, 1);
  if (::access(kTftpd, X_OK) != 0)
    GTEST_SKIP() << kTftpd << " not installed (Debian package tftpd-hpa)";

  TempDir tmp("gatewayd-tftp");
  ASSERT_TRUE(tmp.ok());
  std::string dir = tmp.path().string();
  ::chmod(dir.c_str(), 0755);  // the server reads as "nobody" inside its chroot

  struct Image {
    const char* file;
    const char* size;
    const char* version;
    const char* defect;
  } images[] = {
      {"empty.bin", "0", "2.00", nullptr},
      {"k1.bin", "1024", "2.05", nullptr},
      {"m1.bin", "1048576", "3.00", nullptr},
      {"product.bin", "1024", "2.00", "--bad-product"},
      {"checksum.bin", "1024", "2.00", "--bad-checksum"},
      {"ndx.bin", "1024", "2.00", "--no-ndx"},
  };
  // gatewayd builds the images itself, and a defect adds one more option to the command. Each
  // image with a defect is otherwise well formed, so its case can fail for that one reason.
  for (const auto& im : images) {
    std::vector<std::string> argv{VirtualLan::binary("gatewayd"),
                                  "--make-image",
                                  dir + "/" + im.file,
                                  "--version",
                                  im.version,
                                  "--size",
                                  im.size};
    if (im.defect) argv.push_back(im.defect);
    std::string out, err;
    ASSERT_EQ(net.lan().run("pc", argv, &out, 10s, &err), 0) << err;
    ::chmod((dir + "/" + im.file).c_str(), 0644);
  }
  // 1048576 bytes are exactly 2048 blocks of 512. TFTP ends a transfer with a block shorter than
  // that, so an empty block 2049 has to follow; the 1024-byte image likewise ends with an empty
  // block 3.
  ASSERT_EQ(std::filesystem::file_size(dir + "/m1.bin"), 1048576u);
  ASSERT_EQ(std::filesystem::file_size(dir + "/empty.bin"), 0u);

  // --secure makes dir the server's root, which is why the requests below name bare files.
  pid_t tftpd = net.lan().spawn(
      "pc", {kTftpd, "--foreground", "--address", "192.168.0.200:69", "--secure", dir},
      dir + "/tftpd.log");
  ASSERT_GT(tftpd, 0);
  // A read request sent before the server has bound its port would be lost and would add a retry
  // to the first case.
  ASSERT_TRUE(vtest::waitForUdpPort(tftpd, 69)) << "tftpd did not bind port 69";

  struct Case {
    const char* what;
    const char* file;
    std::vector<std::string> gatewayArgs;
    std::string version;  // expected after programming; "" = a status instead
    int status;
    std::chrono::milliseconds atLeast;  // the transfer must take this long (a repaired loss)
  } cases[] = {
      {"1024-byte image", "k1.bin", {}, "2.5", 146, 0ms},
      {"1 MiB image", "m1.bin", {}, "3.0", 146, 0ms},
      {"lost ACK repaired by the server's retransmission",
       "k1.bin",
       {"--fault", "tftp-drop-ack=1"},
       "2.5",
       146,
       900ms},
      {"0-byte image", "empty.bin", {}, "", 148, 0ms},
      {"bad product id", "product.bin", {}, "", 150, 0ms},
      {"bad checksum", "checksum.bin", {}, "", 151, 0ms},
      {"no unpacker index", "ndx.bin", {}, "", 149, 0ms},
      {"file the server does not have", "nothere.bin", {}, "", 1, 0ms},
      {"gateway sends an ERROR packet", "m1.bin", {"--fault", "tftp-error=3"}, "", 139, 0ms},
      {"gateway stalls",
       "m1.bin",
       {"--fault", "tftp-stall=2", "--tftp-timeout-ms", "200", "--tftp-retries", "2"},
       "",
       131,
       500ms},
      {"image larger than the flash", "m1.bin", {"--max-image", "100000"}, "", 130, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args{"--program-ms", "300"};
    args.insert(args.end(), c.gatewayArgs.begin(), c.gatewayArgs.end());
    // A new process for each case starts at version 1.10 and status 0. pollNewVersion() and
    // pollStatus() both depend on that, since they wait for a change from those values.
    pid_t gw = net.startGateway(1, args);

    auto t0 = std::chrono::steady_clock::now();
    net.send(upgradeRequest(c.file), VirtualLan::addressN("gw1"));
    auto rx = net.collect(300ms, 1);
    ASSERT_EQ(rx.size(), 1u);
    // The request is acknowledged with 0x8A whatever becomes of the download; even a missing file
    // shows up only later, in the status.
    EXPECT_EQ(toHex(rx[0].bytes), "7E FF E1 88 00 50 BA 00 00 01 8A 00");

    if (!c.version.empty()) {
      // On success the new version is awaited first and the status read after it. 146 is therefore
      // the status of a finished upgrade, not an error.
      EXPECT_EQ(pollNewVersion(net, 20s), c.version);
      // Measured before the status is polled, so that polling cannot hide a transfer that was too
      // fast. In the failing cases the status is itself the end of the transfer, and the time is
      // taken after it.
      EXPECT_GE(std::chrono::steady_clock::now() - t0, c.atLeast);
    }
    EXPECT_EQ(pollStatus(net, 10s), c.status);
    if (c.version.empty()) {
      EXPECT_GE(std::chrono::steady_clock::now() - t0, c.atLeast);
    }
    net.lan().stop(gw);
    net.drain();
  }
  net.lan().stop(tftpd);
}

namespace {

// One datagram on fd within `wait`, with its source port; nothing when none came.
std::optional<std::pair<Bytes, uint16_t>> receiveOn(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  // poll() returns 0 on a timeout and -1 on an error; both count as no packet.
  if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return std::nullopt;
  // Larger than the packets expected here, the longest being a few dozen bytes; recvfrom() would
  // cut off anything beyond 1024.
  uint8_t buf[1024];
  sockaddr_in from{};
  socklen_t len = sizeof from;
  ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 0) return std::nullopt;
  return std::make_pair(Bytes(buf, buf + n), ntohs(from.sin_port));
}

void sendTo(int fd, const Bytes& b, uint32_t ipN, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  // ipN is already in network byte order and is stored as it is, while port is in host order and
  // needs htons().
  to.sin_addr.s_addr = ipN;
  ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// A DATA packet: opcode 3, then the block number with its high byte first, then n filler bytes.
// With n = 512 the packet is 516 bytes long and the transfer stays open for another block.
Bytes dataBlock(uint16_t block, std::size_t n) {
  Bytes b{0x00, 0x03, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
  b.resize(4 + n, 0x5A);
  return b;
}

}  // namespace

// A TFTP server played by hand in the PC's namespace, so that every packet the gateway sends
// is seen: a stranger's packet is answered to the stranger, and the gateway's own ERROR
// packets reach the server before its socket closes.
TEST(GatewaydTftp, ErrorPacketsReachTheirAddressee) {
  SIM_LAN_OR_SKIP(net, 1);
  // A TFTP server takes the request on port 69 and answers from another port, which then
  // identifies the transfer; 40001 plays that part and 40002 an outsider. The variable hides the
  // function request() in this test, but upgradeRequest() can still use it.
  int request = net.lan().udpSocket("pc", 69);
  int transfer = net.lan().udpSocket("pc", 40001);
  int stranger = net.lan().udpSocket("pc", 40002);
  ASSERT_GE(request, 0);
  ASSERT_GE(transfer, 0);
  ASSERT_GE(stranger, 0);
  const uint32_t gw = VirtualLan::addressN("gw1");
  // Opcode 5 is ERROR and code 5 is "Unknown transfer ID"; the text ends with a zero byte.
  const std::string unknownTid =
      "00 05 00 05 " + toHex(Bytes{'U', 'n', 'k', 'n', 'o', 'w', 'n', ' ', 't', 'r',
                                   'a', 'n', 's', 'f', 'e', 'r', ' ', 'I', 'D', 0});

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string errorAtBlock2;  // what the gateway answers to block 2, in hex
    int status;
  } cases[] = {
      {"gateway's own ERROR",
       {"--fault", "tftp-error=2"},
       "00 05 00 00 " + toHex(Bytes{'S', 'i', 'm', 'u', 'l', 'a', 't', 'e', 'd', ' ', 'g', 'a',
                                    't', 'e', 'w', 'a', 'y', ' ', 'e', 'r', 'r', 'o', 'r', 0}),
       139},
      {"image larger than the flash",
       {"--max-image", "600"},
       "00 05 00 03 " + toHex(Bytes{'D', 'i', 's', 'k', ' ', 'f', 'u', 'l', 'l', ' ', 'o',
                                    'r', ' ', 'a', 'l', 'l', 'o', 'c', 'a', 't', 'i', 'o',
                                    'n', ' ', 'e', 'x', 'c', 'e', 'e', 'd', 'e', 'd', 0}),
       130},
  };
  // Both cases accept block 1 and fail at block 2. With --max-image 600 the first 512 bytes fit,
  // but the second block would bring the total to 1024.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pid_t pid = net.startGateway(1, c.args);
    net.send(upgradeRequest("fw.bin"), gw);
    auto rrq = receiveOn(request, 2000ms);
    ASSERT_TRUE(rrq);
    // Opcode 1, "fw.bin" and the mode "octet", each string closed by a zero.
    EXPECT_EQ(toHex(rrq->first), "00 01 66 77 2E 62 69 6E 00 6F 63 74 65 74 00");
    // The gateway's own port for this transfer. Everything below must be sent there, not to its
    // setup port.
    const uint16_t tid = rrq->second;

    // The gateway takes the server's port from this first block, so from here on 40001 is the only
    // valid source.
    sendTo(transfer, dataBlock(1, 512), gw, tid);
    auto ack = receiveOn(transfer, 2000ms);
    ASSERT_TRUE(ack);
    EXPECT_EQ(toHex(ack->first), "00 04 00 01");

    // This is the very block the gateway awaits next, so nothing but the source port gives the
    // stranger away.
    sendTo(stranger, dataBlock(2, 512), gw, tid);
    auto toStranger = receiveOn(stranger, 2000ms);
    ASSERT_TRUE(toStranger);
    EXPECT_EQ(toHex(toStranger->first), unknownTid);
    EXPECT_EQ(toStranger->second, tid);
    // An ACK here would mean that the stranger's block had been accepted as the server's.
    EXPECT_FALSE(receiveOn(transfer, 200ms)) << "the stranger's answer went to the server";

    // The same block from the right port now gets the case's error, which shows that the transfer
    // survived the stranger.
    sendTo(transfer, dataBlock(2, 512), gw, tid);
    auto err = receiveOn(transfer, 2000ms);
    ASSERT_TRUE(err) << "no ERROR packet reached the server";
    EXPECT_EQ(toHex(err->first), c.errorAtBlock2);
    // The ERROR packet and the status are separate results: code 0 on the wire goes with status
    // 139, and code 3 with 130.
    EXPECT_EQ(pollStatus(net, 3s), c.status);
    net.lan().stop(pid);
    net.drain();
  }
  for (int fd : {request, transfer, stranger}) ::close(fd);
}

// The server's first packet is no single block (a DATA of 513 or 596 data bytes): the gateway
// answers ERROR 4 to the port the packet came from, and reports 138.
TEST(GatewaydTftp, AnOversizedFirstBlockIsAnsweredWithError4) {
  SIM_LAN_OR_SKIP(net, 1);
  int request = net.lan().udpSocket("pc", 69);
  int transfer = net.lan().udpSocket("pc", 40001);
  ASSERT_GE(request, 0);
  ASSERT_GE(transfer, 0);
  const uint32_t gw = VirtualLan::addressN("gw1");
  const std::string illegal =
      "00 05 00 04 49 6C 6C 65 67 61 6C 20 54 46 54 50 20 6F 70 65 72 61 "
      "74 69 6F 6E 00";  // "Illegal TFTP operation"
  // These lengths include the 4 bytes of opcode and block number, so they stand for 513 and 596
  // data bytes. 517 is the smallest packet over the limit of 516.
  for (std::size_t length : {517u, 600u}) {
    SCOPED_TRACE(length);
    pid_t pid = net.startGateway(1);
    net.send(upgradeRequest("fw.bin"), gw);
    auto rrq = receiveOn(request, 2000ms);
    ASSERT_TRUE(rrq);
    // No block has been accepted yet, so the gateway has only this packet's source port to send
    // its ERROR to.
    sendTo(transfer, dataBlock(1, length - 4), gw, rrq->second);
    auto err = receiveOn(transfer, 2000ms);
    ASSERT_TRUE(err) << "no ERROR 4 reached the server";
    // The whole packet is compared, so an ACK for the oversized block would fail here too.
    EXPECT_EQ(toHex(err->first), illegal);
    EXPECT_EQ(pollStatus(net, 3s), 138);
    net.lan().stop(pid);
    net.drain();
  }
  for (int fd : {request, transfer}) ::close(fd);
}
