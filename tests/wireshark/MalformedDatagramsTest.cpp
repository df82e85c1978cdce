// Hand-made datagrams, good and malformed, written as a pcap file and read by tshark with the
// dissector: the Info column and the expert infos that each frame must show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/wireshark/Tshark.h"

using vtest::hex;

namespace {

// One row of the test table: a datagram and what tshark must show for it. The strings are compared
// whole, so a changed word in the dissector's messages fails the row. A protocol other than
// VORNET, such as UDP or MDNS, states that the dissector must leave the frame to others.
struct Case {
  const char* what;
  vtest::Datagram datagram;
  const char* protocol;
  const char* info;
  const char* expert;  // every expert message of the frame, joined by '~'; "" for none
};

// Takes the first buffer by value and appends to that copy, so calls can be nested and a shared
// piece such as the user record can be reused in several rows.
vtest::Bytes cat(vtest::Bytes a, const vtest::Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A user record: flags, address (little-endian number), lease end, name length and name,
// validity, MAC.
vtest::Bytes userRecord(const std::string& flagsIpEnd, const std::string& nameLen,
                        const std::string& name) {
  // The caller gives the first 10 bytes: 2 of flags, 4 of address and 4 of lease end. The address
  // is little-endian, so 0A 00 A8 C0 stands for 192.168.0.10.
  vtest::Bytes r = hex(flagsIpEnd);
  // Zero fill up to offset 44, where the name length must start. The resize would also cut a
  // longer first argument.
  r.resize(44, 0);
  r = cat(r, hex(nameLen));
  vtest::Bytes n(name.begin(), name.end());
  // The name field is 16 bytes whatever the length field claims: shorter names are padded with
  // zeros, longer ones cut. "seventeen-chars-x" loses its final x while its length field still
  // says 17.
  n.resize(16, 0);
  r = cat(r, n);
  r = cat(r, hex("00 01"));
  // The validity bytes end at offset 64; zeros fill the gap so that the MAC starts at 84.
  r.resize(84, 0);
  // The six MAC bytes bring the record to 90 bytes. The expected byte counts of the user page rows
  // depend on that size.
  return cat(r, hex("00 16 3E 01 00 07"));
}

// Magic and gateway MAC, the first 10 bytes of the 12-byte header. Each use appends the two
// command bytes, low byte first, and then the payload.
const char kGwReply[] = "7E FF E1 88 00 50 BA 00 00 01";
// Same bytes as the reply prefix. The direction shows in the command code: replies have 0x80
// added, so 03 00 is the set config request and 83 00 its reply.
const char kGwRequest[] = "7E FF E1 88 00 50 BA 00 00 01";

// Row order is frame order in the capture, and the test matches results to rows by index.
std::vector<Case> cases() {
  // Exactly 98 bytes, the full length of a discovery reply. The second row drops the last byte to
  // test the boundary at 97.
  const auto discovery =
      hex("7E FF E1 88 00 50 BA 00 00 01 81 00"
          "00 00 00 50 BA 01 00 01 00 50 BA 00 00 01 20 00"
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
          "47 58 2D 34 31 30 2D 31 00 00 00 00 00 00 00 00 00 00 00 00"
          "70 77 00 00 00 00 00 00 00 00 00 00 00 00"
          "00 C0 A8 00 01 FF FF FF 00"
          "00 0A 0A 01 02 FF FF FF 00"
          "02 05");
  // 12 header bytes and 508 of payload make the full 520; removing one leaves the 519 that the row
  // expects.
  vtest::Bytes config = cat(hex(std::string(kGwReply) + " 82 00"), vtest::Bytes(508, 0));
  config.pop_back();
  // The length field 11 00 is 17, one above the limit of 16. The row with count 3 reuses this
  // record, but there only the overrun is expected to be reported.
  const auto user = userRecord("04 00  0A 00 A8 C0  28 23 00 00", "11 00", "seventeen-chars-x");
  // The counts in the expected texts follow from the bytes. A user page has 12 header bytes, 4 of
  // index and count, 90 per record and a 4-byte clock: one record gives 110, while three need 12 +
  // 4 + 270 = 286 even before the clock. A session table has 20 bytes before its 17-byte entries:
  // one entry gives 37, two need 54. An upgrade request has 18 bytes before its path, so 5 path
  // bytes give 23, too few for a stated length of 20. Count FF FF is read as signed, hence -1.
  return {
      {"discovery reply, good",
       {discovery},
       "VORNET",
       "Discover reply GX-410-1 192.168.0.1 fw 2.05",
       ""},
      {"discovery reply one byte short",
       {vtest::Bytes(discovery.begin(), discovery.end() - 1)},
       "VORNET",
       "Discover reply [short: 97 of 98 bytes]",
       "Discover reply of 97 bytes, shorter than 98: the PC drops it"},
      {"shorter than the header",
       {hex("7E FF E1 88 FF FF FF FF FF FF 01")},
       "VORNET",
       "Short datagram (11 bytes)",
       "Datagram of 11 bytes, shorter than the 12-byte header: the PC and the gateways ignore it"},
      // Not ours although on port 777: left to the other dissectors, as gateways ignore it.
      {"wrong magic on port 777 is left alone",
       {hex("81 FF E1 88 00 50 BA 00 00 01 81 00")},
       "UDP",
       "777 → 777 Len=12",
       ""},
      {"a DNS query from port 777 is left to mDNS, the other port's protocol",
       {hex("00 00 00 00 00 01 00 00 00 00 00 00  04 76 6F 72 6E 05 6C 6F 63 61 6C 00  00 01 00 "
            "01"),
        777, 5353, "192.168.0.200", "192.168.0.1"},
       "MDNS",
       "Standard query 0x0000 A vorn.local, \"QM\" question",
       ""},
      {"fewer bytes than the magic on port 777 are left alone",
       {hex("7E FF E1")},
       "UDP",
       "777 → 777 Len=3",
       ""},
      {"configuration reply one byte short",
       {config},
       "VORNET",
       "Get config reply [short: 519 of 520 bytes]",
       "Get config reply of 519 bytes, shorter than 520: the PC drops it"},
      {"cut configuration write",
       {cat(hex(std::string(kGwRequest) + " 03 00"), vtest::Bytes(288, 0)), 777, 777,
        "192.168.0.200"},
       "VORNET",
       "Set config request to 00:50:ba:00:00:01 [short: 300 of 520 bytes]",
       "Set config request of 300 bytes, shorter than 520: gateways ignore it"},
      {"user page whose records run past the end",
       {cat(cat(hex(std::string(kGwReply) + " 86 00  00 00 03 00"), user), hex("88 13 00 00"))},
       "VORNET",
       "User list reply index 0 count 3 [records past the end]",
       "3 records need 286 bytes, the datagram has 110: the PC drops this page"},
      {"user page with a negative count",
       {hex(std::string(kGwReply) + " 86 00  00 00 FF FF  88 13 00 00")},
       "VORNET",
       "User list reply index 0 count -1",
       "Count -1 outside 0 to 16: the PC drops this page"},
      {"user page with a name length of 17",
       {cat(cat(hex(std::string(kGwReply) + " 86 00  05 00 01 00"), user), hex("88 13 00 00"))},
       "VORNET",
       "User list reply index 5 count 1 clock 5000",
       "Host-name length 17 outside 0 to 16: the PC shows no name"},
      {"end of the user list",
       {hex(std::string(kGwReply) + " 86 00  02 00 00 00  88 13 00 00")},
       "VORNET",
       "User list reply index 2 count 0 clock 5000",
       ""},
      {"session table whose entries run past the end",
       {hex(std::string(kGwReply) + " 8C 00  01 00 00 00  03 00 02 00"
                                    " C0 A8 00 0A 50 00 31 75 CB 00 71 05 BB 01 00 11 00")},
       "VORNET",
       "Session list reply TCP total 3 entries 2 [entries past the end]",
       "2 entries need 54 bytes, the datagram has 37: the PC drops this table"},
      {"session table of one TCP session",
       {hex(std::string(kGwReply) + " 8C 00  01 00 00 00  01 00 01 00"
                                    " C0 A8 00 0A 50 00 31 75 CB 00 71 05 BB 01 00 11 00")},
       "VORNET",
       "Session list reply TCP total 1 entries 1",
       ""},
      {"firmware status reply one byte short",
       {hex(std::string(kGwReply) + " 8B 00 92")},
       "VORNET",
       "FW status reply [short: 13 of 14 bytes]",
       "FW status reply of 13 bytes, shorter than 14: the PC drops it"},
      {"firmware status of a refused image",
       {hex(std::string(kGwReply) + " 8B 00 96 00 00 00")},
       "VORNET",
       "FW status reply 150 Bad Product ID",
       "Firmware upgrade failed: Bad Product ID"},
      {"upgrade request with an empty path",
       {hex(std::string(kGwRequest) + " 0A 00  C0 A8 00 C8  00 00"), 777, 777, "192.168.0.200",
        "192.168.0.1"},
       "VORNET",
       "FW upgrade request to 00:50:ba:00:00:01 192.168.0.200",
       "Empty path: gateways ignore this request"},
      {"upgrade request whose path runs past the end",
       {hex(std::string(kGwRequest) + " 0A 00  C0 A8 00 C8  14 00  61 2E 62 69 6E"), 777, 777,
        "192.168.0.200", "192.168.0.1"},
       "VORNET",
       "FW upgrade request to 00:50:ba:00:00:01 192.168.0.200",
       "Path of 20 bytes past the datagram's end (23 bytes): gateways ignore this request"},
      {"upgrade request with a NUL in the path",
       {hex(std::string(kGwRequest) + " 0A 00  C0 A8 00 C8  05 00  61 00 62 69 6E"), 777, 777,
        "192.168.0.200", "192.168.0.1"},
       "VORNET",
       "FW upgrade request to 00:50:ba:00:00:01 192.168.0.200 a",
       "Path holds a NUL byte: gateways ignore this request"},
      {"unknown command code",
       {hex("7E FF E1 88 FF FF FF FF FF FF 04 00"), 777, 777, "192.168.0.200"},
       "VORNET",
       "Unknown command 4 request",
       "Unknown command code 4: gateways do not answer it"},
      {"reply with bytes after its payload",
       {hex(std::string(kGwReply) + " 83 00 AA BB")},
       "VORNET",
       "Set config reply",
       "2 extra bytes after the payload"},
      {"the magic on another port is found by the heuristic",
       {hex("7E FF E1 88 FF FF FF FF FF FF 01 00"), 40000, 5000, "192.168.0.200"},
       "VORNET",
       "Discover request",
       ""},
      {"another port without the magic is left alone",
       {hex("7E FF E1 89 FF FF FF FF FF FF 01 00"), 40000, 5000, "192.168.0.200"},
       "UDP",
       "40000 → 5000 Len=12",
       ""},
  };
}

}  // namespace

// Writes all rows into one capture, runs tshark over it and compares the output frame by frame.
// Without a usable tshark the test is skipped, not failed.
TEST(MalformedDatagrams, EachFrameShowsItsInfoAndExpertInfos) {
  std::string why;
  if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
  TempDir dir("vornet-wireshark");
  ASSERT_TRUE(dir.ok());
  const std::string cap = dir.file("malformed.pcap");
  const auto all = cases();
  std::vector<vtest::Datagram> datagrams;
  for (const auto& c : all) datagrams.push_back(c.datagram);
  ASSERT_TRUE(vtest::writePcap(cap, datagrams));

  std::string err;
  // One result row per frame, with columns in the order requested here; the indexes 1 to 3 below
  // rely on it.
  const auto rows = vtest::tsharkFields(cap,
                                        {"frame.number", vtest::columnField("Protocol"),
                                         vtest::columnField("Info"), "_ws.expert.message"},
                                        "", {}, &err);
  // Must stop the test on a mismatch: with a frame missing, the loop would index past the end or
  // compare against the wrong case.
  ASSERT_EQ(rows.size(), all.size()) << err;
  for (std::size_t i = 0; i < all.size(); ++i) {
    // Names the failing case in the output, since the loop index alone says little.
    SCOPED_TRACE(all[i].what);
    ASSERT_EQ(rows[i].size(), 4u);
    EXPECT_EQ(rows[i][1], all[i].protocol);
    EXPECT_EQ(rows[i][2], all[i].info);
    // Equality also catches surplus messages: a row with "" fails as soon as its frame carries any
    // expert message.
    EXPECT_EQ(rows[i][3], all[i].expert);
  }
}
