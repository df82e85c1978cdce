// gatewayd's setup replies over real UDP on the virtual LAN, checked against bytes written
// out by hand from the protocol tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "tests/sim/SimLan.h"
#include "tests/support/TempDir.h"

using namespace std::chrono_literals;

namespace {

// The ten bytes that open gateway 1's replies: four magic bytes, then its LAN MAC. In a request
// the same six MAC bytes name the target instead, with FF in all of them for a broadcast.
const Bytes kGw1Header = hex("7E FF E1 88  00 50 BA 00 00 01");

// Completes the 12-byte header. The code is the request's command with the top bit set, so command
// 1 is answered with 0x81 and command 12 with 0x8C.
Bytes replyHeader(uint8_t code) { return cat(kGw1Header, {code, 0x00}); }

// The first 84 bytes of gateway 1's factory record with --password pw.
Bytes gw1DeviceInfoPrefix(const std::string& name = "GX-410-1",
                          const Bytes& lanIp = hex("C0 A8 00 01")) {
  // The alias fills a fixed field of 20 bytes, padded with zeros; resize() would also cut a longer
  // name. It starts at record offset 32, after 2 + 6 + 6 + 2 + 16 bytes.
  Bytes alias(name.begin(), name.end());
  alias.resize(20, 0);
  // The pieces add up to 2 + 12 + 2 + 16 + 20 + 14 + 18 = 84 bytes. The LAN address lands at
  // offsets 67 to 70, which the configuration write test relies on when it changes byte 70.
  return cat(cat(cat(cat(hex("00 00"              // chksum
                             "00 50 BA 01 00 01"  // WAN MAC
                             "00 50 BA 00 00 01"  // LAN MAC
                             "20 00"),            // user limit 32
                         zeros(16)),
                     alias),
                 cat(hex("70 77 00 00 00 00"), zeros(8))),  // password "pw", admin password
             cat(cat(hex("00"), lanIp), hex("FF FF FF 00"
                                            "00  0A 0A 01 02  FF FF FF 00")));
}

}  // namespace

TEST(GatewaydProtocol, DiscoveryConfigAndStatusRepliesByteForByte) {
  SIM_LAN_OR_SKIP(net, 1);
  net.startGateway(1, {"--password", "pw", "--fw-version", "2.05"});

  auto rx = net.ask(request(1), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  // The discovery reply is 98 bytes: 12 of header, 84 of record and the version as two bytes,
  // major first.
  EXPECT_EQ(toHex(rx[0].bytes),
            toHex(cat(cat(replyHeader(0x81), gw1DeviceInfoPrefix()), hex("02 05"))));
  EXPECT_EQ(rx[0].from, VirtualLan::addressN("gw1"));

  rx = net.ask(request(2), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  const Bytes& cfg = rx[0].bytes;
  // 12 header bytes and a record of 508.
  ASSERT_EQ(cfg.size(), 520u);
  // The configuration record begins with the same 84 bytes that discovery sends, so one helper
  // serves both checks.
  EXPECT_EQ(toHex(Bytes(cfg.begin(), cfg.begin() + 96)),
            toHex(cat(replyHeader(0x82), gw1DeviceInfoPrefix())));
  // DHCP server on, pool .100 to .199, DHCP client on, telnet port 23 at record offset 440.
  EXPECT_EQ(toHex(Bytes(cfg.begin() + 12 + 84, cfg.begin() + 12 + 96)),
            "01 00 C0 A8 00 64 C0 A8 00 C7 01 00");
  // Little-endian, unlike the addresses: 17 00 is 0x0017, or 23.
  EXPECT_EQ(toHex(Bytes(cfg.begin() + 12 + 440, cfg.begin() + 12 + 442)), "17 00");

  rx = net.ask(request(11), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  // The first two payload bytes are the upgrade status, which is 0 here because no upgrade has
  // been asked for.
  EXPECT_EQ(toHex(rx[0].bytes), toHex(cat(replyHeader(0x8B), hex("00 00 00 00"))));
}

TEST(GatewaydProtocol, AnswersOnlyRequestsMeantForIt) {
  SIM_LAN_OR_SKIP(net, 2);
  net.startGateway(1);
  net.startGateway(2);
  // An empty answering list means that both gateways must stay silent. The damaged requests are
  // near misses: the magic is wrong in its last byte only, and the write carries 507 of the
  // record's 508 bytes.
  struct Case {
    const char* what;
    Bytes req;
    std::vector<uint32_t> answering;
  } cases[] = {
      {"broadcast target", request(1), {VirtualLan::addressN("gw1"), VirtualLan::addressN("gw2")}},
      {"gw2's MAC", request(1, {}, hex("00 50 BA 00 00 02")), {VirtualLan::addressN("gw2")}},
      {"unknown MAC", request(1, {}, hex("00 50 BA 00 00 09")), {}},
      {"reply code", request(0x81), {}},
      {"wrong magic", cat(hex("7E FF E1 89 FF FF FF FF FF FF 01 00"), {}), {}},
      {"unknown command 4", request(4), {}},
      {"header cut short", hex("7E FF E1 88 FF FF FF FF FF FF 01"), {}},
      {"user list request without its index", request(6), {}},
      {"configuration write cut short", request(3, zeros(507)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto rx = net.ask(c.req, 400ms);
    std::vector<uint32_t> from;
    for (auto& r : rx) from.push_back(r.from);
    // The two gateways may answer in either order, so both lists are sorted before they are
    // compared.
    std::sort(from.begin(), from.end());
    auto want = c.answering;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(from, want);
  }
}

TEST(GatewaydProtocol, UserListPagesCarryRecordsAndTheLeaseClock) {
  SIM_LAN_OR_SKIP(net, 1);
  // The clock is frozen so that the last four bytes of the reply can be compared exactly: 5000 is
  // 0x1388, sent as 88 13 00 00. The first user leaves out the two trailing values and the second
  // gives 0 and 17.
  net.startGateway(1, {"--freeze-clock", "--lease-clock", "5000", "--user",
                       "0004,192.168.0.10,8600,laptop,00:11:22:33:44:55", "--user",
                       "0001,192.168.0.11,0,nas,AA:BB:CC:DD:EE:FF,0,17"});
  Bytes laptop = cat(cat(cat(hex("04 00  0A 00 A8 C0  98 21 00 00"), zeros(34)),
                         cat(hex("06 00  6C 61 70 74 6F 70"), zeros(10))),
                     cat(cat(hex("00 01"), zeros(20)), hex("00 11 22 33 44 55")));
  Bytes nas = cat(cat(cat(hex("01 00  0B 00 A8 C0  00 00 00 00"), zeros(34)),
                      cat(hex("11 00  6E 61 73"), zeros(13))),
                  cat(cat(hex("00 00"), zeros(20)), hex("AA BB CC DD EE FF")));
  ASSERT_EQ(laptop.size(), 90u);
  ASSERT_EQ(nas.size(), 90u);

  auto rx = net.ask(request(6, hex("00 00 00 00"), hex("00 50 BA 00 00 01")), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  // After the header come the index of the first record and the number of records, two bytes each,
  // then the records and the clock: 12 + 4 + 2 * 90 + 4 = 200 bytes.
  EXPECT_EQ(toHex(rx[0].bytes),
            toHex(cat(cat(cat(replyHeader(0x86), hex("00 00 02 00")), cat(laptop, nas)),
                      hex("88 13 00 00"))));

  // The end of the list: count 0 at the awaited index, then the clock: 20 bytes.
  rx = net.ask(request(6, hex("02 00 00 00"), hex("00 50 BA 00 00 01")), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(toHex(rx[0].bytes), toHex(cat(replyHeader(0x86), hex("02 00 00 00  88 13 00 00"))));
}

TEST(GatewaydProtocol, FortyUsersComeInPagesOfSixteen) {
  SIM_LAN_OR_SKIP(net, 1);
  net.startGateway(1, {"--users", "40"});
  // Full pages hold 16 users, so 40 users give 16, 16 and 8. An index at the end (40) or past it
  // (41) is still answered, with the index echoed and a count of 0.
  struct Page {
    uint16_t first;
    int count;
  } pages[] = {{0, 16}, {16, 16}, {32, 8}, {40, 0}, {41, 0}};
  for (const auto& p : pages) {
    SCOPED_TRACE(p.first);
    auto rx = net.ask(
        request(6, {static_cast<uint8_t>(p.first), static_cast<uint8_t>(p.first >> 8), 0, 0}),
        400ms, 1);
    ASSERT_EQ(rx.size(), 1u);
    const Bytes& b = rx[0].bytes;
    // For the page at 32 this is 16 + 90 * 8 + 4 = 740 bytes.
    ASSERT_EQ(b.size(), 16u + 90u * static_cast<std::size_t>(p.count) + 4u);
    EXPECT_EQ(b[12] | b[13] << 8, p.first);
    EXPECT_EQ(b[14] | b[15] << 8, p.count);
    if (p.count > 0) {
      // First record of the page: host-NN, where NN is the user's index.
      std::string name(reinterpret_cast<const char*>(&b[16 + 46]), 7);
      char want[16];
      std::snprintf(want, sizeof want, "host-%02d", p.first);
      EXPECT_EQ(name, want);
    }
  }
}

TEST(GatewaydProtocol, SessionTablesByKindAndInSeveralDatagrams) {
  SIM_LAN_OR_SKIP(net, 1);
  net.startGateway(
      1, {"--session", "tcp,192.168.0.10:80,30001,203.0.113.5:443,17", "--udp-sessions", "100"});

  // The first payload byte picks the table: 1 for TCP, 0 for UDP.
  auto rx = net.ask(request(12, hex("01 00 00 00")), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  // The second group holds the total and the number in this datagram, both 1. In the 17-byte
  // record the addresses are in network order but the ports are little-endian: 80 is 50 00, 30001
  // is 31 75 and 443 is BB 01.
  EXPECT_EQ(
      toHex(rx[0].bytes),
      toHex(cat(replyHeader(0x8C), hex("01 00 00 00  01 00 01 00"
                                       "C0 A8 00 0A 50 00 31 75 CB 00 71 05 BB 01 00 11 00"))));

  rx = net.ask(request(12, hex("00 00 00 00")), 600ms, 2);
  ASSERT_EQ(rx.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    const Bytes& b = rx[static_cast<std::size_t>(i)].bytes;
    // A datagram carries at most 80 of these 100 sessions, so they come as 80 and 20, or 1380 and
    // 360 bytes. Both headers repeat the total of 100, which tells a client when it has them all.
    int n = i == 0 ? 80 : 20;
    SCOPED_TRACE(i);
    ASSERT_EQ(b.size(), 20u + 17u * static_cast<std::size_t>(n));
    EXPECT_EQ(toHex(Bytes(b.begin(), b.begin() + 20)),
              toHex(cat(replyHeader(0x8C),
                        {0x00, 0x00, 0x00, 0x00, 100, 0x00, static_cast<uint8_t>(n), 0x00})));
  }
}

TEST(GatewaydProtocol, EmptySessionTableIsOneDatagram) {
  SIM_LAN_OR_SKIP(net, 1);
  net.startGateway(1);
  auto rx = net.ask(request(12, hex("01 00 00 00")), 400ms);
  ASSERT_EQ(rx.size(), 1u);
  // An empty table is answered with total 0 and count 0, so a client can tell it from a lost
  // reply.
  EXPECT_EQ(toHex(rx[0].bytes), toHex(cat(replyHeader(0x8C), hex("01 00 00 00  00 00 00 00"))));
}

TEST(GatewaydProtocol, ConfigurationWriteRestartsPersistsAndFactoryResetRestores) {
  SIM_LAN_OR_SKIP(net, 1);
  TempDir tmp("gatewayd-state");
  ASSERT_TRUE(tmp.ok());
  std::string dir = tmp.path().string();
  std::vector<std::string> args{"--password", "pw", "--restart-ms", "1000", "--state-dir", dir};
  pid_t gw = net.startGateway(1, args);

  auto rx = net.ask(request(2), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  // The record without the 12-byte header. A write replaces the whole record, so the test changes
  // a copy of the current one and sends it all back.
  Bytes record(rx[0].bytes.begin() + 12, rx[0].bytes.end());
  const std::string name = "Renamed";
  // The whole field is cleared first: "Renamed" is one character shorter than "GX-410-1", whose
  // last "1" would otherwise remain.
  std::fill(record.begin() + 32, record.begin() + 52, 0);
  std::copy(name.begin(), name.end(), record.begin() + 32);
  record[70] = 0x2A;  // LAN address 192.168.0.42

  // Taken before the request goes out, so the measured silence cannot come out shorter than the
  // real one.
  auto writeAt = std::chrono::steady_clock::now();
  rx = net.ask(request(3, record, hex("00 50 BA 00 00 01")), 300ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(toHex(rx[0].bytes), toHex(replyHeader(0x83)));
  EXPECT_TRUE(net.ask(request(1), 400ms).empty()) << "silent while restarting";

  std::vector<Rx> back;
  // Requests sent during the restart get no answer, so the question is repeated. After 5 s the
  // loop gives up and the size check below fails instead of the test hanging.
  while (back.empty() && std::chrono::steady_clock::now() - writeAt < 5s)
    back = net.ask(request(1), 200ms, 1);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_GE(back[0].at - writeAt, 900ms);
  EXPECT_EQ(toHex(back[0].bytes),
            toHex(cat(cat(replyHeader(0x81), gw1DeviceInfoPrefix(name, hex("C0 A8 00 2A"))),
                      hex("01 0A"))));

  std::ifstream f(dir + "/gw1.cfg", std::ios::binary);
  Bytes stored((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The file holds the bare record, without header or version.
  EXPECT_EQ(toHex(stored), toHex(record));

  // A new process on the same state folder comes up with the written record.
  net.lan().stop(gw);
  gw = net.startGateway(1, args);
  rx = net.ask(request(2), 400ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(toHex(Bytes(rx[0].bytes.begin() + 12, rx[0].bytes.end())), toHex(record));

  auto resetAt = std::chrono::steady_clock::now();
  rx = net.ask(request(9, {}, hex("00 50 BA 00 00 01")), 300ms, 1);
  ASSERT_EQ(rx.size(), 1u);
  EXPECT_EQ(toHex(rx[0].bytes), toHex(replyHeader(0x89)));
  back.clear();
  while (back.empty() && std::chrono::steady_clock::now() - resetAt < 5s)
    back = net.ask(request(1), 200ms, 1);
  ASSERT_EQ(back.size(), 1u);
  // The reset brings back the alias, the address and the password given on the command line,
  // although the state folder held the changed record.
  EXPECT_EQ(toHex(back[0].bytes),
            toHex(cat(cat(replyHeader(0x81), gw1DeviceInfoPrefix()), hex("01 0A"))));
}

TEST(GatewaydProtocol, FaultsOnDemand) {
  SIM_LAN_OR_SKIP(net, 1);
  // The undamaged discovery reply, 98 bytes with the default version 1.10, against which the
  // faults are measured.
  const Bytes normal = cat(cat(replyHeader(0x81), gw1DeviceInfoPrefix()), hex("01 0A"));
  struct Case {
    const char* fault;
    std::function<void(SimLan&)> check;
  } cases[] = {
      {"silent", [](SimLan& n) { EXPECT_TRUE(n.ask(request(1), 500ms).empty()); }},
      {"loss=1", [](SimLan& n) { EXPECT_TRUE(n.ask(request(1), 500ms).empty()); }},
      {"loss=0.5",
       [](SimLan& n) {
         int answered = 0;
         for (int i = 0; i < 40; ++i)
           answered += static_cast<int>(n.ask(request(1), 60ms, 1).size());
         n.drain();
         // About 20 of the 40 requests should be answered. The wide bounds only rule out a fault
         // that drops nearly nothing or nearly everything.
         EXPECT_GT(answered, 5);
         EXPECT_LT(answered, 35);
       }},
      {"delay=300",
       [](SimLan& n) {
         auto t0 = std::chrono::steady_clock::now();
         auto rx = n.ask(request(1), 1000ms, 1);
         ASSERT_EQ(rx.size(), 1u);
         EXPECT_GE(rx[0].at - t0, 280ms);
       }},
      {"dup=2",
       [&](SimLan& n) {
         auto rx = n.ask(request(1), 500ms);
         // The fault adds two copies to the reply itself, which makes three.
         ASSERT_EQ(rx.size(), 3u);
         for (auto& r : rx) EXPECT_EQ(toHex(r.bytes), toHex(normal));
       }},
      {"truncate=40",
       [&](SimLan& n) {
         auto rx = n.ask(request(1), 400ms);
         ASSERT_EQ(rx.size(), 1u);
         EXPECT_EQ(toHex(rx[0].bytes), toHex(Bytes(normal.begin(), normal.begin() + 40)));
       }},
      {"bad-magic",
       [&](SimLan& n) {
         auto rx = n.ask(request(1), 400ms);
         ASSERT_EQ(rx.size(), 1u);
         Bytes want = normal;
         // Only the first byte differs, with all its bits flipped: 0x7E becomes 0x81.
         want[0] = 0x81;
         EXPECT_EQ(toHex(rx[0].bytes), toHex(want));
       }},
      {"only=6,truncate=20",
       [&](SimLan& n) {
         auto rx = n.ask(request(1), 400ms);
         ASSERT_EQ(rx.size(), 1u);
         // The fault is limited to command 6, so discovery keeps its full length. The user list of
         // three would be 16 + 3 * 90 + 4 = 290 bytes and is cut to 20.
         EXPECT_EQ(rx[0].bytes.size(), 98u);
         rx = n.ask(request(6, hex("00 00 00 00")), 400ms);
         ASSERT_EQ(rx.size(), 1u);
         EXPECT_EQ(rx[0].bytes.size(), 20u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::string f = c.fault;
    // False for faults that leave a discovery reply missing, late or damaged. rfind(x, 0) == 0
    // tests for a prefix, so "only=6,truncate=20" still counts as answering, as does "dup=2".
    bool answers = f != "silent" && f != "loss=1" && f != "bad-magic" &&
                   f.rfind("truncate", 0) != 0 && f.rfind("delay", 0) != 0 &&
                   f.rfind("loss", 0) != 0;
    pid_t gw = net.startGateway(
        1, {"--password", "pw", "--users", "3", "--seed", "7", "--fault", c.fault}, answers);
    if (!answers) net.drain();
    c.check(net);
    net.lan().stop(gw);
    // A reply still under way from this gateway would otherwise be counted in the next case.
    net.drain();
  }
}
