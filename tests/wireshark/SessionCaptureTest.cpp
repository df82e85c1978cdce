// A whole session captured live with tcpdump in the PC's namespace of the virtual LAN: vornet
// finds three gateways and pages 40 users, the test reads and writes a configuration, lists
// sessions, resets a gateway and upgrades one (serving the image by TFTP itself) with its
// status polls. tshark with the dissector must then name every datagram and show the values
// that went over the wire.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SampleRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualLan.h"
#include "tests/wireshark/Tshark.h"

using namespace std::chrono_literals;
using vtest::Bytes;
using vtest::hex;
namespace fs = std::filesystem;

namespace {

// The absolute path is checked with access() before each use, so a machine without tcpdump skips
// the suite and does not fail it.
const char kTcpdump[] = "/usr/bin/tcpdump";

// Takes its first argument by value, so the caller's header stays unchanged while the copy grows.
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a setup datagram: 4 fixed bytes, the 6-byte target MAC, the command, a zero byte, then
// the payload. "00 50 BA 00 00 01 02" makes exactly 12 bytes, so a payload starts at offset 12,
// the offset at which the reply checks below read too.
Bytes request(const std::string& targetAndCommand, const Bytes& payload = {}) {
  return cat(hex("7E FF E1 88 " + targetAndCommand + " 00"), payload);
}

// The PC side of the exchanges the test makes itself: one UDP socket on port 777.
class Pc {
 public:
  explicit Pc(VirtualLan& lan) : m_fd(lan.udpSocket("pc", 777)) {}
  ~Pc() {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool ok() const { return m_fd >= 0; }

  // Without a host the datagram is broadcast and the MAC inside it picks the gateway. This is how
  // gw2 stays reachable while it holds gw1's IP address. The result of sendto is not reported, so
  // a failed send looks like a missing reply.
  void send(const Bytes& b, const std::string& toHost = "") {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(777);
    to.sin_addr.s_addr = toHost.empty() ? htonl(INADDR_BROADCAST) : VirtualLan::addressN(toHost);
    ::sendto(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }

  // Replies (not our own broadcasts) within `wait`, at most `stopAfter`.
  std::vector<Bytes> collect(std::chrono::milliseconds wait, std::size_t stopAfter = 100) {
    // The deadline is set once and each poll gets only the time left, so a stream of unrelated
    // datagrams cannot stretch the wait.
    std::vector<Bytes> got;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (got.size() < stopAfter) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // Less than a whole millisecond counts as zero and ends the loop. It also keeps a negative
      // timeout away from poll, which would then block without limit.
      if (left.count() <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      // A timeout and an interrupted poll both go back to the deadline check, which decides
      // whether to end.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      // The socket hears the PC's own broadcasts as well; without the source check, ask() would
      // take its own request for a reply.
      if (n < 0 || from.sin_addr.s_addr == VirtualLan::addressN("pc")) continue;
      // An empty datagram is kept as an empty entry, so callers must check the size before
      // indexing.
      got.emplace_back(buf, buf + n);
    }
    return got;
  }

  // Sends `req` until a reply comes (at most `tries` times, `wait` apart); the replies.
  std::vector<Bytes> ask(const Bytes& req, const std::string& toHost = "", int tries = 10,
                         std::chrono::milliseconds wait = 300ms) {
    // Each round lasts the full `wait`, because collect() is left at its limit of 100 replies. The
    // defaults give up after 10 rounds of 300 ms, 3 s in all. A resend puts the same request into
    // the capture again, so the tests count such lines with "at least one".
    for (int i = 0; i < tries; ++i) {
      send(req, toHost);
      auto rx = collect(wait);
      if (!rx.empty()) return rx;
    }
    // Silence gives an empty list. record() ignores it for its single exchanges, and the missing
    // reply then shows up in the tests that look for its line.
    return {};
  }

 private:
  int m_fd;
};

// Serves `image` to the gateway's read request on port 69 of the PC, as a TFTP server does
// (RFC 1350): DATA blocks of 512 bytes from a fresh port, each sent again until its ACK
// comes. Returns the number of blocks acknowledged.
int serveTftp(VirtualLan& lan, int requestFd, const Bytes& image) {
  // requestFd must be bound before the gateway is told to upgrade; a request that arrived earlier
  // is waiting in its queue and poll returns at once.
  pollfd p{requestFd, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) return 0;
  uint8_t buf[1024];
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  // The length is tested first, which also covers an error of -1, so the opcode is read only from
  // bytes that arrived. Opcode 1 is a read request; the file name in it is not compared with
  // anything.
  if (::recvfrom(requestFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&peer), &len) < 4 ||
      buf[1] != 1)
    return 0;
  // Port 0 lets the system choose the port. The peer address from the read request is the
  // destination of each DATA packet.
  int data = lan.udpSocket("pc", 0, false);
  if (data < 0) return 0;
  int acked = 0;
  // The loop has no condition of its own: it ends at a block that stays unacknowledged or after
  // the first block shorter than 512 bytes.
  for (std::size_t block = 1;; ++block) {
    const std::size_t from = (block - 1) * 512;
    // 1100 bytes give blocks of 512, 512 and 76. An image of exactly 1024 bytes gives 512, 512 and
    // 0: the empty third block is needed, since only a short block tells the receiver that the
    // file is complete.
    const std::size_t n = from < image.size() ? std::min<std::size_t>(512, image.size() - from) : 0;
    // Opcode 3 (DATA), then the block number in big-endian order; the casts keep its low 16 bits,
    // so it wraps after 65535.
    Bytes pkt{0, 3, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    pkt.insert(pkt.end(), image.begin() + static_cast<long>(from),
               image.begin() + static_cast<long>(from + n));
    bool ack = false;
    // At most five sends per block. A datagram that is not the awaited ACK uses up an attempt too,
    // and the block is sent again.
    for (int attempt = 0; attempt < 5 && !ack; ++attempt) {
      ::sendto(data, pkt.data(), pkt.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer);
      pollfd d{data, POLLIN, 0};
      // Long enough that a loaded machine does not resend: one transfer of three blocks.
      if (::poll(&d, 1, 10000) != 1) continue;
      ssize_t r = ::recv(data, buf, sizeof buf, 0);
      // Opcode 4 is ACK. Bytes 00 04 00 02 give number 2 and match only block 2; the mask makes
      // the comparison follow the same wrap as the number sent.
      ack = r >= 4 && buf[1] == 4 && (buf[2] << 8 | buf[3]) == static_cast<int>(block & 0xFFFF);
    }
    if (!ack) break;
    ++acked;
    // Tested after counting, so the short last block is part of the result.
    if (n < 512) break;
  }
  ::close(data);
  return acked;
}

// A file that does not exist yet reads as empty text and gives false, so a caller can poll for a
// log that is still to be created.
bool fileHas(const std::string& path, const std::string& what) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.find(what) != std::string::npos;
}

// Compares whole lines, not parts: "FW upgrade reply" is not counted in a line that goes on after
// these words.
int count(const std::vector<std::string>& lines, const std::string& line) {
  int n = 0;
  for (const auto& l : lines) n += l == line;
  return n;
}

// One line per entry, used in failure messages to show what the capture held in place of the
// expected line.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

}  // namespace

// Shares one recorded session among its tests. gtest calls SetUpTestSuite once, before the first
// SetUp. record() returns an empty path without an error text when a tool is missing, so SetUp
// repeats the same tool checks and skips; an empty path that gets past them is a real failure. The
// tests only read the capture, so their order does not matter.
class SessionCapture : public ::testing::Test {
 protected:
  // Captured once for all the tests of this suite: the session takes a few seconds.
  static void SetUpTestSuite() { s_capture = record(&s_error); }
  // The folder object must last until here, since each test starts tshark on the capture file
  // again.
  static void TearDownTestSuite() { s_tmp.reset(); }

  // The skips must come before the assertion, or a machine without the tools would report a
  // failure.
  void SetUp() override {
    std::string why;
    if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
    if (::access(kTcpdump, X_OK) != 0)
      GTEST_SKIP() << kTcpdump << " not installed (Debian package tcpdump)";
    if (!VirtualLan::available(&why)) GTEST_SKIP() << why;
    ASSERT_FALSE(s_capture.empty()) << s_error;
  }

  // The Info column of every frame of the capture that `filter` selects.
  static std::vector<std::string> infos(const std::string& filter = "") {
    // One field is requested, so each row has its text in column 0. tsharkFields drops blank lines
    // and splits at '|', so a frame with an empty Info gives no entry and a text with '|' would be
    // cut there.
    std::vector<std::string> out;
    for (const auto& row : vtest::tsharkFields(s_capture, {vtest::columnField("Info")}, filter))
      out.push_back(row.at(0));
    return out;
  }

  // Path of the finished capture; empty when the session was not recorded to its end.
  static std::string s_capture;
  static std::string s_error;
  static std::string s_dir;
  // Held by pointer so that TearDownTestSuite can end the folder's life at a chosen moment, not at
  // static destruction.
  static std::unique_ptr<TempDir> s_tmp;

 private:
  static std::string record(std::string* error);
};

std::string SessionCapture::s_capture;
std::string SessionCapture::s_error;
std::string SessionCapture::s_dir;
std::unique_ptr<TempDir> SessionCapture::s_tmp;

// Plays the session in a fixed order and returns the capture's path, or "" as soon as a step
// fails. The order carries meaning: tcpdump listens before the first datagram, gw2 is reset only
// after it answered under its written name, and the last discovery follows the upgrade so that the
// new version is seen.
std::string SessionCapture::record(std::string* error) {
  std::string why;
  if (!vtest::tsharkAvailable(&why) || ::access(kTcpdump, X_OK) != 0 ||
      !VirtualLan::available(&why))
    return "";
  s_tmp = std::make_unique<TempDir>("vornet-capture");
  if (!s_tmp->ok()) return "";
  s_dir = s_tmp->path().string();
  const std::string cap = s_dir + "/session.pcap";
  const std::string dumpLog = s_dir + "/tcpdump.log";

  VirtualLan lan(3);
  if (!lan.ok()) {
    *error = lan.error();
    return "";
  }
  const std::string gatewayd = VirtualLan::binary("gatewayd");
  const std::string vornet = VirtualLan::binary("vornet");
  // These options are the source of the values the tests expect: 40 users make pages of 16, 16 and
  // 8, the lease clock shows as "clock 7200", the session lists total 3 and 2, the password "pw"
  // shows as two stars, and gw3 reports 2.05 from the start. The && chain stops at the first
  // gateway that does not start.
  const bool up =
      lan.startGateway(1, {"--users", "40", "--freeze-clock", "--lease-clock", "7200",
                           "--tcp-sessions", "3", "--udp-sessions", "2", "--program-ms", "300",
                           "--password", "pw", "--tftp-timeout-ms", "10000"}) > 0 &&
      lan.startGateway(2, {"--restart-ms", "300"}) > 0 &&
      lan.startGateway(3, {"--fw-version", "2.05"}) > 0;
  if (!up) {
    *error = "gatewayd did not start";
    return "";
  }

  // -Z root: the capture file lives in a folder only root may write to. --immediate-mode: the
  // last datagrams are written before tcpdump is stopped, not left in the kernel's buffer.
  pid_t dump = lan.spawn(
      "pc",
      {kTcpdump, "-i", "eth0", "-n", "-U", "--immediate-mode", "-Z", "root", "-w", cap, "udp"},
      dumpLog);
  // Waits up to 50 times 100 ms, 5 s, for tcpdump to say that it listens. Anything sent before
  // that would be missing from the capture.
  for (int i = 0; i < 50 && !fileHas(dumpLog, "listening on"); ++i)
    std::this_thread::sleep_for(100ms);
  // The loop also ends when its time is up, so the log is read once more to tell the two cases
  // apart.
  if (!fileHas(dumpLog, "listening on")) {
    *error = "tcpdump did not start: " + dumpLog;
    return "";
  }

  std::string out, err;
  if (lan.run("pc", {vornet, "discover"}, &out, 30s, &err) != 0) {
    *error = "vornet discover failed: " + err;
    return "";
  }
  if (lan.run("pc", {vornet, "users", "--mac", "00:50:BA:00:00:01"}, &out, 30s, &err) != 0) {
    *error = "vornet users failed: " + err;
    return "";
  }

  {
    // The enclosing block closes this socket on port 777 before vornet runs for the last time.
    Pc pc(lan);
    if (!pc.ok()) {
      *error = "no PC socket";
      return "";
    }
    // Configuration read from gw1, then a record with every field set written to gw2, which
    // restarts under that record's identity and is reset to its factory record.
    pc.ask(request("00 50 BA 00 00 01 02"));
    // The last test of this file lists the values of this record one by one; a change to the
    // sample record must be made there too.
    const RecordBytes rich = richRecordBytes();
    pc.ask(request("00 50 BA 00 00 02 03", Bytes(rich.begin(), rich.end())));
    // Discoveries until gw2 is back from its restart under the new name.
    bool renamed = false;
    // Up to 20 rounds of 300 ms, 6 s. A discovery reply is 98 bytes with the device name at 44 to
    // 63; the size is checked before the name is cut out. The `renamed ||` keeps a match when
    // replies of the other gateways follow it in the same round.
    for (int i = 0; i < 20 && !renamed; ++i) {
      pc.send(request("FF FF FF FF FF FF 01"));
      for (const auto& r : pc.collect(300ms))
        renamed = renamed || (r.size() == 98 && std::string(r.begin() + 44, r.begin() + 64) ==
                                                    "ABCDEFGHIJKLMNOPQRST");
    }
    if (!renamed) {
      *error = "gw2 did not come back under the written record";
      return "";
    }
    // The target is the LAN MAC of the written record, since gw2 no longer goes by
    // 00:50:BA:00:00:02.
    pc.ask(request("02 0A 1B 2C 3D 4F 09"));
    // Twice the 300 ms that gw2 was given as its restart time.
    std::this_thread::sleep_for(600ms);

    // The first payload byte picks the table: 01 is answered with the TCP sessions, 00 with the
    // UDP sessions.
    pc.ask(request("00 50 BA 00 00 01 0C", hex("01 00 00 00")));
    pc.ask(request("00 50 BA 00 00 01 0C", hex("00 00 00 00")));

    // Firmware upgrade of gw1: the image comes from the PC's port 69.
    const std::string image = s_dir + "/vornet-fw.bin";
    if (lan.run("pc", {gatewayd, "--make-image", image, "--version", "2.05", "--size", "1100"},
                &out, 10s, &err) != 0) {
      *error = "gatewayd --make-image failed: " + err;
      return "";
    }
    // Opened before the upgrade request goes out, so the gateway's read request is queued here
    // while the reply is still being collected.
    int tftp = lan.udpSocket("pc", 69, false);
    const std::string path = "vornet-fw.bin";
    Bytes upgrade = hex("C0 A8 00 C8");
    upgrade.push_back(static_cast<uint8_t>(path.size()));
    upgrade.push_back(0);
    upgrade.insert(upgrade.end(), path.begin(), path.end());
    // Sent once and not through ask(): the upgrade test wants exactly one such request in the
    // capture, and a repeat would break it.
    pc.send(request("00 50 BA 00 00 01 0A", upgrade), "gw1");
    pc.collect(300ms, 1);
    const std::string imageBytes = readFile(image);
    int blocks = serveTftp(lan, tftp, Bytes(imageBytes.begin(), imageBytes.end()));
    ::close(tftp);
    // 1100 bytes take three blocks; another number means that the transfer broke off or the image
    // has another size.
    if (blocks != 3) {
      *error = "the TFTP transfer ended after " + std::to_string(blocks) + " blocks";
      return "";
    }
    // Status polls until the gateway reports, as the upgrade worker polls.
    bool reported = false;
    // At most 40 polls of up to 200 ms each; a reply ends its round early.
    for (int i = 0; i < 40 && !reported; ++i) {
      pc.send(request("00 50 BA 00 00 01 0B"));
      // The status stands in the two bytes after the 12-byte header. Both zero means nothing to
      // report yet; either one nonzero ends the polling, so the last status reply before the loop
      // ends is the one with a result.
      for (const auto& r : pc.collect(200ms, 1)) reported = r.size() >= 14 && (r[12] | r[13]);
    }
    if (!reported) {
      *error = "the gateway reported no firmware status";
      return "";
    }
  }
  // This run supplies the reply of gw1 with firmware 2.05 that the discovery test looks for.
  if (lan.run("pc", {vornet, "discover"}, &out, 30s, &err) != 0) {
    *error = "vornet discover after the upgrade failed: " + err;
    return "";
  }
  // Leaves late replies time to reach tcpdump, which is stopped before the path is handed out so
  // that tshark reads a file no longer being written.
  std::this_thread::sleep_for(200ms);
  lan.stop(dump);
  return cap;
}

TEST_F(SessionCapture, EveryDatagramIsDecodedByName) {
  // Port 777 is ours, port 69 and the transfer's ports are TFTP; nothing is left as bare UDP
  // or marked malformed.
  const auto rows = vtest::tsharkFields(s_capture, {"frame.number", vtest::columnField("Protocol"),
                                                    "vornet.cmd", "_ws.expert.message"});
  // Without a lower bound an empty tshark result would pass, as the loop below would check
  // nothing.
  ASSERT_GT(rows.size(), 40u);
  int setup = 0, tftp = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE("frame " + r.at(0));
    EXPECT_TRUE(r.at(1) == "VORNET" || r.at(1) == "TFTP") << r.at(1);
    if (r.at(1) == "VORNET") {
      ++setup;
      // A command value shows that the dissector read the header and did not just claim the port.
      EXPECT_FALSE(r.at(2).empty());
    } else {
      ++tftp;
    }
    EXPECT_EQ(r.at(3), "");
  }
  // A lower bound, since a block sent twice adds frames.
  EXPECT_GE(tftp, 7);  // read request, 3 DATA, 3 ACK
  EXPECT_GT(setup, 30);

  // Wireshark's own TFTP dissector follows the transfer that the upgrade request named.
  const auto request = vtest::tsharkFields(s_capture, {"tftp.source_file"}, "tftp.opcode == 1");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0][0], "vornet-fw.bin");
  // Opcode 3 is DATA. The count is exact, so a single resend would fail here; the long ACK wait in
  // serveTftp keeps that from happening on a slow machine.
  const auto blocks = vtest::tsharkFields(s_capture, {"tftp.block"}, "tftp.opcode == 3");
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[2][0], "3");
}

TEST_F(SessionCapture, DiscoveryNamesThreeGatewaysAndTheUpgradedFirmware) {
  const auto lines = infos("vornet.cmd == 1 && vornet.reply == 1");
  // The first three lines come from the first discovery, the fourth from gw2 while it carries the
  // written record and with it gw1's address, the fifth from gw1 after its upgrade.
  for (const char* l : {"Discover reply GX-410-1 192.168.0.1 fw 1.10",
                        "Discover reply GX-410-2 192.168.0.2 fw 1.10",
                        "Discover reply GX-410-3 192.168.0.3 fw 2.05",
                        "Discover reply ABCDEFGHIJKLMNOPQRST 192.168.0.1 fw 1.10",
                        "Discover reply GX-410-1 192.168.0.1 fw 2.05"})
    EXPECT_GE(count(lines, l), 1) << l << "\n" << joined(lines);
  // Two runs of vornet discover and at least one round of the rename loop make three.
  EXPECT_GE(count(infos("vornet.cmd == 1 && vornet.reply == 0"), "Discover request"), 3);

  // The fields of one reply, byte by byte as gatewayd sends them.
  const auto rows = vtest::tsharkFields(
      s_capture,
      {"vornet.target", "vornet.device.name", "vornet.device.mac", "vornet.device.ip",
       "vornet.device.fw", "vornet.cfg.protected_info.wan_node_addr",
       "vornet.cfg.protected_info.user_limit", "vornet.cfg.sys.user_password",
       "vornet.cfg.lan_port.net_mask", "vornet.cfg.wan_port.ip_addr"},
      "vornet.cmd == 1 && vornet.reply == 1 && vornet.device.name == \"GX-410-1\"");
  ASSERT_FALSE(rows.empty());
  // Rows come in capture order, so the first one predates the upgrade and still shows 1.10.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"00:50:ba:00:00:01", "GX-410-1", "00:50:ba:00:00:01",
                                               "192.168.0.1", "1.10", "00:50:ba:01:00:01", "32",
                                               "**", "255.255.255.0", "10.10.1.2"}));
}

TEST_F(SessionCapture, UserListComesInThreePagesAndAnEnd) {
  const auto replies = infos("vornet.cmd == 6 && vornet.reply == 1");
  // Each index is the one before plus its count: 0 + 16 = 16, 16 + 16 = 32, 32 + 8 = 40. The page
  // at 40 is empty and marks the end of the list.
  for (const char* l : {"User list reply index 0 count 16 clock 7200",
                        "User list reply index 16 count 16 clock 7200",
                        "User list reply index 32 count 8 clock 7200",
                        "User list reply index 40 count 0 clock 7200"})
    EXPECT_GE(count(replies, l), 1) << l << "\n" << joined(replies);
  const auto requests = infos("vornet.cmd == 6 && vornet.reply == 0");
  for (const char* l : {"User list request to 00:50:ba:00:00:01 index 0",
                        "User list request to 00:50:ba:00:00:01 index 16",
                        "User list request to 00:50:ba:00:00:01 index 32",
                        "User list request to 00:50:ba:00:00:01 index 40"})
    EXPECT_GE(count(requests, l), 1) << l << "\n" << joined(requests);

  // One frame holds eight users, so each column has eight values joined by '~'.
  const auto rows = vtest::tsharkFields(
      s_capture,
      {"vornet.user.count", "vornet.user.name", "vornet.user.ip", "vornet.user.mac",
       "vornet.user.flags", "vornet.user.lease_end", "vornet.user.valid"},
      "vornet.cmd == 6 && vornet.reply == 1 && vornet.user.index == 32");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0][0], "8");
  EXPECT_EQ(rows[0][1], "host-32~host-33~host-34~host-35~host-36~host-37~host-38~host-39");
  // User 32 has address 100 + 32 = 132. The 28 characters cover the first two addresses with their
  // separators.
  EXPECT_EQ(rows[0][2].substr(0, 28), "192.168.0.132~192.168.0.133~");
  // The MAC ends in 20 hex, which is 32 again; 17 characters and the separator make 18.
  EXPECT_EQ(rows[0][3].substr(0, 18), "00:16:3e:01:00:20~");
  EXPECT_EQ(rows[0][6], "1~1~1~1~1~1~1~1");
}

TEST_F(SessionCapture, SessionTablesFactoryResetAndUpgrade) {
  const auto lines = infos();
  for (const char* l :
       {"Get config request to 00:50:ba:00:00:01", "Get config reply GX-410-1 192.168.0.1",
        "Set config request to 00:50:ba:00:00:02 ABCDEFGHIJKLMNOPQRST 192.168.0.1",
        "Set config reply", "Factory reset request to 02:0a:1b:2c:3d:4f", "Factory reset reply",
        "Session list request to 00:50:ba:00:00:01 TCP", "Session list reply TCP total 3 entries 3",
        "Session list request to 00:50:ba:00:00:01 UDP", "Session list reply UDP total 2 entries 2",
        "FW upgrade request to 00:50:ba:00:00:01 192.168.0.200 vornet-fw.bin", "FW upgrade reply",
        "FW status request to 00:50:ba:00:00:01", "FW status reply 146 Programming... Done"})
    EXPECT_GE(count(lines, l), 1) << l << "\n" << joined(lines);

  const auto upgrade = vtest::tsharkFields(
      s_capture, {"vornet.upgrade.pc_ip", "vornet.upgrade.path_len", "vornet.upgrade.file"},
      "vornet.cmd == 10 && vornet.reply == 0");
  // Asserted, not expected, because the next line indexes the row.
  ASSERT_EQ(upgrade.size(), 1u);
  EXPECT_EQ(upgrade[0], (std::vector<std::string>{"192.168.0.200", "13", "vornet-fw.bin"}));
  const auto status =
      vtest::tsharkFields(s_capture, {"vornet.fw.status"}, "vornet.cmd == 11 && vornet.reply == 1");
  ASSERT_FALSE(status.empty());
  // The last status reply is the one that ended the polling; earlier ones may still hold zero.
  EXPECT_EQ(status.back()[0], "146");
  const auto tcp = vtest::tsharkFields(
      s_capture, {"vornet.session.total", "vornet.session.count", "vornet.session.client_ip"},
      "vornet.cmd == 12 && vornet.reply == 1 && vornet.session.kind == 1");
  ASSERT_FALSE(tcp.empty());
  EXPECT_EQ(tcp[0][0], "3");
  EXPECT_EQ(tcp[0][1], "3");
  // Three client addresses are joined by two separators.
  EXPECT_EQ(std::count(tcp[0][2].begin(), tcp[0][2].end(), '~'), 2);
}

// Every field of the record as the configuration write carried it; a field that the dissector
// takes from the wrong offset shows another value. The record's names, filtered in lower case.
TEST_F(SessionCapture, EveryRecordFieldOfTheWriteIsWhereTheWireTablePutsIt) {
  // Pairs of record field and shown value. Many numbers differ in each byte, so a swapped order
  // shows: user_limit 258 is 0102 hex and would read 513 the other way round. Repeated fields list
  // one value per entry, such as 12 virtual servers.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"protected_info.chksum", "48879"},
      {"protected_info.WAN_node_addr", "02:0a:1b:2c:3d:4e"},
      {"protected_info.LAN_node_addr", "02:0a:1b:2c:3d:4f"},
      {"protected_info.user_limit", "258"},
      {"protected_info.reserved", "0102030405060708090a0b0c0d0e0fff"},
      {"sys.device_alias", "ABCDEFGHIJKLMNOPQRST"},
      {"sys.user_password", "******"},
      {"sys.admin_password", "********"},
      {"lan_port.port_type", "1"},
      {"lan_port.ip_addr", "192.168.0.1"},
      {"lan_port.net_mask", "255.255.255.0"},
      {"wan_port.port_type", "133"},
      {"wan_port.port_type.pppoe", "1"},
      {"wan_port.ip_addr", "10.1.2.3"},
      {"wan_port.net_mask", "255.0.0.0"},
      {"dhcp_opt.DHCP_server_enable", "1"},
      {"dhcp_opt.DHCP_start_addr", "192.168.0.100"},
      {"dhcp_opt.DHCP_end_addr", "192.168.0.200"},
      {"dhcp_opt.DHCP_client_enable", "1"},
      {"DefaultGateWay", "10.0.0.254"},
      {"DomainNameSrv", "8.8.8.8"},
      {"DomainNameSrv2", "8.8.4.4"},
      {"domain_name", "example.net"},
      {"filter.filtertype", "1~2~3~4~5~5"},
      {"filter.fwdOrflt", "1~2~3~4~5~6"},
      {"filter.filterStr",
       "1020304050ff~1120304050ff~1220304050ff~1320304050ff~1420304050ff~1520304050ff"},
      {"filter.numbers", "7~263~519~775~1031~1287"},
      {"PPPoE_Account.username", "user@isp.example"},
      {"PPPoE_Account.password", "*****"},
      {"PPPoE_idle_time", "300"},
      {"mgmt_flag", "0x4008"},
      {"mgmt_flag.auto_reconnect", "1"},
      {"mgmt_flag.static_wan", "0"},
      {"mgmt_flag.dmz", "0"},
      {"mgmt_flag.static_dns", "1"},
      {"mgmt_flag.remote_mgmt", "0"},
      {"VirtualServers.port_virtual",
       "8000~8001~8002~8003~8004~8005~8006~8007~8008~8009~8010~8011"},
      {"VirtualServers.portnum", "1~2~3~4~5~6~7~8~9~10~11~12"},
      {"VirtualServers.port_server", "80~81~82~83~84~85~86~87~88~89~90~91"},
      {"VirtualServers.ipaddr_server",
       "192.168.0.10~192.168.0.11~192.168.0.12~192.168.0.13~192.168.0.14~192.168.0.15~"
       "192.168.0.16~192.168.0.17~192.168.0.18~192.168.0.19~192.168.0.20~192.168.0.21"},
      {"VirtualServers.type", "1~2~1~2~1~2~1~2~1~2~1~2"},
      {"Telnet_Port", "2323"},
      {"staticRoute.routeIP", "172.16.0.0~10.20.0.0"},
      {"staticRoute.routeMask", "255.255.0.0~255.255.255.128"},
      {"staticRoute.routeGetWay", "192.168.0.254~192.168.0.253"},
      {"ServiceName", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
      {"dmzHost.HostIP", "192.168.0.50"},
      {"WINSserver", "192.168.0.2"},
      {"NBnodeType", "8"},
      {"filler", "aa"},
  };
  // Built in the order of `expected`, so column i of the row belongs to pair i.
  // "protected_info.WAN_node_addr" becomes "vornet.cfg.protected_info.wan_node_addr".
  std::vector<std::string> fields;
  for (const auto& [name, value] : expected) {
    std::string field = "vornet.cfg." + name;
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : field) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fields.push_back(field);
  }
  const std::string filter = "vornet.cmd == 3 && vornet.reply == 0";
  std::string err;
  auto rows = vtest::tsharkFields(s_capture, fields, filter, {}, &err);
  // ask() may have sent the write more than once with the same bytes, so the first row is enough.
  ASSERT_GE(rows.size(), 1u) << err;
  // Guards the indexing below: a missing column, or a '|' inside a value, would shift the pairs.
  ASSERT_EQ(rows[0].size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(rows[0][i], expected[i].second) << expected[i].first;

  // The passwords in the clear only when the operator asks for them.
  rows = vtest::tsharkFields(s_capture,
                             {"vornet.cfg.sys.user_password", "vornet.cfg.sys.admin_password",
                              "vornet.cfg.pppoe_account.password"},
                             filter, {"vornet.show_passwords:TRUE"});
  ASSERT_GE(rows.size(), 1u);
  // The lengths 6, 8 and 5 agree with the stars in the table above.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"secret", "admin123", "abcde"}));
}
