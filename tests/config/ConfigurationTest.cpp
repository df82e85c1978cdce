/*
 * Checks that the accessors read and write a packed record at fixed byte offsets, whatever the
 * host's own layout of numbers would be. The tests turn a byte array into a record, go through the
 * accessors, and turn it back into bytes to compare. Addresses are held high byte first and 16-bit
 * numbers low byte first, while text is zero-filled and has no terminator when it fills its field.
 * The last test writes the edited fields over several byte patterns and checks that the remaining
 * fields and bits keep what they held. Offsets are spelled out as numbers here, so a change in the
 * record's layout has to be matched in these tables.
 */
#include "config/Configuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/SampleRecords.h"

namespace {

// Each write goes through one accessor into a record prefilled with 0xEE; afterwards exactly
// the listed bytes at the listed offset differ from the fill, nothing else.
struct WriteCase {
  // Shown through SCOPED_TRACE when a byte differs, since the offset alone would not tell which
  // row failed.
  const char* name;
  std::function<void(Configuration&)> write;
  std::size_t offset;
  std::vector<uint8_t> bytes;
};

// The rows for the last array entries check the strides as well: filter[5].numbers is 144 + 5 * 10
// + 8 = 202, and staticRoute[1].routeGetWay is 442 + 12 + 8 = 462. A wrong entry size would move
// these even if entry 0 were right.
TEST(ConfigurationAccessors, WritesLandAtTheirWireOffsetsOnly) {
  const std::vector<WriteCase> cases = {
      {"LAN address 192.168.0.1",
       [](Configuration& c) { setIp(c.lan_port.ip_addr, 0xC0A80001); },
       67,
       {0xC0, 0xA8, 0x00, 0x01}},
      {"LAN mask",
       [](Configuration& c) { setIp(c.lan_port.net_mask, 0xFFFFFF00); },
       71,
       {0xFF, 0xFF, 0xFF, 0x00}},
      {"WAN address",
       [](Configuration& c) { setIp(c.wan_port.ip_addr, 0x0A010203); },
       76,
       {0x0A, 0x01, 0x02, 0x03}},
      {"DHCP server enable 1",
       [](Configuration& c) { setU16(c.dhcp_opt.DHCP_server_enable, 1); },
       84,
       {0x01, 0x00}},
      {"DHCP pool start",
       [](Configuration& c) { setIp(c.dhcp_opt.DHCP_start_addr, 0xC0A80064); },
       86,
       {0xC0, 0xA8, 0x00, 0x64}},
      {"DHCP client enable",
       [](Configuration& c) { setU16(c.dhcp_opt.DHCP_client_enable, 1); },
       94,
       {0x01, 0x00}},
      {"secondary DNS",
       [](Configuration& c) { setIp(c.DomainNameSrv2, 0x08080404); },
       104,
       {0x08, 0x08, 0x04, 0x04}},
      {"PPPoE idle time 300",
       [](Configuration& c) { setU16(c.PPPoE_idle_time, 300); },
       292,
       {0x2C, 0x01}},
      {"mgmt_flag 0x4008",
       [](Configuration& c) { setU16(c.mgmt_flag, 0x4008); },
       294,
       {0x08, 0x40}},
      {"last filter numbers",
       [](Configuration& c) { setU16(c.filter[5].numbers, 0x1234); },
       202,
       {0x34, 0x12}},
      {"last virtual server address",
       [](Configuration& c) { setIp(c.VirtualServers[11].ipaddr_server, 0x0A000001); },
       434,
       {0x0A, 0x00, 0x00, 0x01}},
      {"last virtual server type",
       [](Configuration& c) { setU16(c.VirtualServers[11].type, 2); },
       438,
       {0x02, 0x00}},
      {"second route next hop",
       [](Configuration& c) { setIp(c.staticRoute[1].routeGetWay, 0x01020304); },
       462,
       {0x01, 0x02, 0x03, 0x04}},
      {"DMZ host",
       [](Configuration& c) { setIp(c.dmzHost.HostIP, 0xC0A80032); },
       498,
       {0xC0, 0xA8, 0x00, 0x32}},
      {"alias of 20 characters fills the field, no terminator",
       [](Configuration& c) { setText(c.sys.device_alias, "ABCDEFGHIJKLMNOPQRST"); },
       32,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
        'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'}},
      {"longer alias is cut to 20",
       [](Configuration& c) { setText(c.sys.device_alias, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); },
       32,
       {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J',
        'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'}},
      {"short password is zero-filled",
       [](Configuration& c) { setText(c.sys.user_password, "abc"); },
       52,
       {'a', 'b', 'c', 0, 0, 0}},
      {"empty domain name clears the field", [](Configuration& c) { setText(c.domain_name, ""); },
       108, std::vector<uint8_t>(36, 0)},
      {"PPPoE password", [](Configuration& c) { setText(c.PPPoE_Account.password, "abcde"); }, 256,
       [] {
         // The whole 36-byte field is expected: 'a' to 'e' and then 31 zeros, because setText
         // clears the rest of the field.
         std::vector<uint8_t> v(36, 0);
         for (int i = 0; i < 5; ++i) v[i] = static_cast<uint8_t>('a' + i);
         return v;
       }()},
  };
  for (const WriteCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    RecordBytes fill;
    fill.fill(0xEE);
    Configuration c = toRecord(fill);
    tc.write(c);
    RecordBytes expected = fill;
    // Bytes a row does not list are expected to keep 0xEE, so a row must list its field in full,
    // padding included. For "abc" in the six-byte password that means three letters and three
    // zeros.
    for (std::size_t i = 0; i < tc.bytes.size(); ++i) expected[tc.offset + i] = tc.bytes[i];
    const RecordBytes got = toBytes(c);
    // The whole record is compared, not just the field, which catches a write that spills over.
    // The 26-letter alias, for example, must leave offset 52, the first byte of the password, at
    // 0xEE.
    for (std::size_t i = 0; i < kConfigurationSize; ++i) {
      EXPECT_EQ(got[i], expected[i]) << "offset " << i;
    }
  }
}

TEST(ConfigurationAccessors, ReadsDecodeTheWireBytes) {
  // The expected values below are those of this shared sample record and have to change together
  // with it.
  RecordBytes b = richRecordBytes();
  const Configuration c = toRecord(b);
  EXPECT_EQ(getIp(c.lan_port.ip_addr), 0xC0A80001u);
  EXPECT_EQ(getIp(c.lan_port.net_mask), 0xFFFFFF00u);
  EXPECT_EQ(getIp(c.staticRoute[1].routeMask), 0xFFFFFF80u);
  EXPECT_EQ(getU16(c.PPPoE_idle_time), 300);
  // 258 is 0x0102, whose two bytes differ, so a read in the wrong byte order would give 513
  // instead.
  EXPECT_EQ(getU16(c.protected_info.user_limit), 258);
  EXPECT_EQ(getU16(c.mgmt_flag), 0x4008);
  EXPECT_EQ(getU16(c.VirtualServers[11].port_virtual), 8011);
  EXPECT_EQ(getU16(c.filter[5].numbers), 1287);
  EXPECT_EQ(c.wan_port.port_type, 0x85);
  EXPECT_EQ(c.filler[0], 0xAA);
}

TEST(ConfigurationAccessors, TextReadsStopAtTheFieldWidth) {
  const Configuration c = toRecord(richRecordBytes());
  // Full-width fields are followed by non-zero bytes of the next field.
  EXPECT_EQ(getText(c.sys.device_alias), "ABCDEFGHIJKLMNOPQRST");
  // Six letters fill the six-byte field at 52 and admin_password starts right behind at 58, so a
  // read that looked for a zero would run on into "admin123".
  EXPECT_EQ(getText(c.sys.user_password), "secret");
  EXPECT_EQ(getText(c.sys.admin_password), "admin123");
  EXPECT_EQ(getText(c.ServiceName), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  EXPECT_EQ(getText(c.PPPoE_Account.password), "abcde");
  EXPECT_EQ(textLength(c.sys.device_alias), 20u);
  EXPECT_EQ(textLength(c.PPPoE_Account.password), 5u);

  // The domain name starts at 108: "ab" takes 108 and 109, and the zero at 110 ends the text
  // before the 'x'.
  RecordBytes b{};
  putText(b, 108, "ab");
  b[111] = 'x';  // after the terminator: not part of the text
  const Configuration z = toRecord(b);
  EXPECT_EQ(getText(z.domain_name), "ab");
  EXPECT_EQ(getText(z.sys.device_alias), "");
}

TEST(ConfigurationAccessors, SetTextStopsAtEmbeddedZero) {
  Configuration c = toRecord(RecordBytes{});
  // Filling the field with 'z' first makes any byte that setText fails to clear show up in the
  // loop below.
  std::memset(c.sys.device_alias, 'z', sizeof c.sys.device_alias);
  // The explicit length keeps the zero and "cd" inside the view; built from the bare literal, the
  // view would end after "ab" and the case would test nothing.
  setText(c.sys.device_alias, std::string_view("ab\0cd", 5));
  EXPECT_EQ(getText(c.sys.device_alias), "ab");
  // Everything after "ab" must be zero, so neither the old 'z' nor the "cd" behind the embedded
  // zero may remain.
  for (std::size_t i = 2; i < 20; ++i) EXPECT_EQ(c.sys.device_alias[i], 0) << i;
}

TEST(ConfigurationAccessors, IpRoundTripsThroughHostOrder) {
  // The values include both ends of the range and some with the top bit set, where a sign-extended
  // byte would spoil the result.
  for (uint32_t v : {0u, 0xC0A80001u, 0xFFFFFFFFu, 0x0A000001u, 0x7F000001u}) {
    SCOPED_TRACE(v);
    Configuration c = toRecord(RecordBytes{});
    setIp(c.wan_port.net_mask, v);
    EXPECT_EQ(getIp(c.wan_port.net_mask), v);
  }
}

// Single bits: the PPPoE bit of the WAN port type and the option bits of mgmt_flag.
TEST(ConfigurationBits, PppoeBitKeepsTheOtherPortTypeBits) {
  struct Case {
    uint8_t before;
    bool pppoe;
    uint8_t after;
  };
  // Each starting value with a given bit state is also tried with the state it already has, so
  // assignBit must set or clear and not toggle: 0x85 set again stays 0x85. 0x7F and 0xFF show that
  // the seven lower bits stay put.
  const Case cases[] = {{0x05, true, 0x85},  {0x85, false, 0x05}, {0x85, true, 0x85},
                        {0x05, false, 0x05}, {0x7F, true, 0xFF},  {0xFF, false, 0x7F}};
  for (const Case& tc : cases) {
    // The int{} is needed because a uint8_t would be streamed as a character, not as a hex number.
    SCOPED_TRACE(testing::Message() << std::hex << int{tc.before} << " pppoe=" << tc.pppoe);
    RecordBytes b{};
    // Offset 75 is the WAN port type, written raw here so that the starting value does not depend
    // on an accessor.
    b[75] = tc.before;
    Configuration c = toRecord(b);
    assignBit(c.wan_port.port_type, kPortTypeBitPppoe, tc.pppoe);
    EXPECT_EQ(toBytes(c)[75], tc.after);
    EXPECT_EQ(testBit(c.wan_port.port_type, kPortTypeBitPppoe), tc.pppoe);
    EXPECT_EQ(toBytes(c)[76], 0);  // the neighbouring address is untouched
  }
}

TEST(ConfigurationBits, MgmtFlagBitsChangeOneAtATime) {
  struct Case {
    uint16_t before;
    unsigned bit;
    bool on;
    uint16_t after;
  };
  // Each row changes one bit of a 16-bit value: 0x4008 with bit 15 set becomes 0xC008, and 0xFFFF
  // with bit 11 cleared becomes 0xF7FF. In the last row, a bit number past the field's width must
  // leave the value as it was.
  const Case cases[] = {
      {0x0000, kMgmtBitAutoReconnect, true, 0x0008},
      {0x4008, kMgmtBitRemoteMgmt, true, 0xC008},
      {0xC008, kMgmtBitAutoReconnect, false, 0xC000},
      {0xFFFF, kMgmtBitStaticWan, false, 0xF7FF},
      {0x0001, kMgmtBitDmz, true, 0x2001},
      {0xFFFF, kMgmtBitStaticDns, false, 0xBFFF},
      {0x8000, kMgmtBitRemoteMgmt, false, 0x0000},
      {0x1234, 16, true, 0x1234},  // no such bit
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << tc.before << " bit " << std::dec << tc.bit);
    Configuration c = toRecord(RecordBytes{});
    setU16(c.mgmt_flag, tc.before);
    assignBit(c.mgmt_flag, tc.bit, tc.on);
    EXPECT_EQ(getU16(c.mgmt_flag), tc.after);
    const RecordBytes b = toBytes(c);
    // The low byte comes first: 0xC008 is stored as 08 at 294 and C0 at 295.
    EXPECT_EQ(b[294], tc.after & 0xFF);
    EXPECT_EQ(b[295], tc.after >> 8);
    // Bit 16 does not exist, so reading it back cannot give the "on" that its row asks for.
    if (tc.bit < 16) {
      EXPECT_EQ(testBit(c.mgmt_flag, tc.bit), tc.on);
    }
  }
  Configuration c = toRecord(RecordBytes{});
  setU16(c.mgmt_flag, 0x4008);
  EXPECT_TRUE(testBit(c.mgmt_flag, kMgmtBitStaticDns));
  EXPECT_TRUE(testBit(c.mgmt_flag, kMgmtBitAutoReconnect));
  EXPECT_FALSE(testBit(c.mgmt_flag, kMgmtBitStaticWan));
  // Setting bit 13 and clearing bit 14 turns 0x4008 into 0x2008; bit 3 has to come through both
  // calls.
  setBit(c.mgmt_flag, kMgmtBitDmz);
  clearBit(c.mgmt_flag, kMgmtBitStaticDns);
  EXPECT_EQ(getU16(c.mgmt_flag), 0x2008);
}

// What the pages do when the sheet is saved: write every field that some page edits, through
// the accessors. The carried fields and carried bits must come out with their original bytes.
void writeEveryEditedField(Configuration& c) {
  // A field written in this function must not be in the carried table of the test below, and a
  // field that moves from one group to the other has to move in both places.
  const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  std::memcpy(c.protected_info.WAN_node_addr, mac, 6);
  setText(c.sys.device_alias, "gw");
  setText(c.sys.user_password, "pw1234");
  setIp(c.lan_port.ip_addr, 0xC0A80101);
  setIp(c.lan_port.net_mask, 0xFFFFFF00);
  // The bit is inverted, not set to a fixed value, so that it changes whatever pattern the record
  // started with.
  assignBit(c.wan_port.port_type, kPortTypeBitPppoe, !testBit(c.wan_port.port_type, 7));
  setIp(c.wan_port.ip_addr, 0x0A000002);
  setIp(c.wan_port.net_mask, 0xFF000000);
  setU16(c.dhcp_opt.DHCP_server_enable, 1);
  setIp(c.dhcp_opt.DHCP_start_addr, 0xC0A80164);
  setIp(c.dhcp_opt.DHCP_end_addr, 0xC0A801C8);
  setU16(c.dhcp_opt.DHCP_client_enable, 0);
  setIp(c.DefaultGateWay, 0x0A000001);
  setIp(c.DomainNameSrv, 0x08080808);
  setIp(c.DomainNameSrv2, 0);
  setText(c.domain_name, "lan.example");
  for (FilterEntry& f : c.filter) {
    f.filtertype = 2;
    f.fwdOrflt = 1;
    std::memset(f.filterStr, 0x42, sizeof f.filterStr);
    setU16(f.numbers, 99);
  }
  setText(c.PPPoE_Account.username, "someone");
  setText(c.PPPoE_Account.password, "");
  setU16(c.PPPoE_idle_time, 5);
  for (unsigned bit : {kMgmtBitAutoReconnect, kMgmtBitStaticWan, kMgmtBitDmz, kMgmtBitStaticDns,
                       kMgmtBitRemoteMgmt}) {
    // Inverted for the same reason: the test can then expect the old flag XOR the page bits for
    // each pattern.
    assignBit(c.mgmt_flag, bit, !testBit(c.mgmt_flag, bit));
  }
  for (VirtualServerEntry& v : c.VirtualServers) {
    setU16(v.port_virtual, 21);
    setU16(v.portnum, 1);
    setU16(v.port_server, 21);
    setIp(v.ipaddr_server, 0xC0A80105);
    setU16(v.type, 1);
  }
  for (StaticRouteEntry& r : c.staticRoute) {
    setIp(r.routeIP, 0xAC100000);
    setIp(r.routeMask, 0xFFFF0000);
    setIp(r.routeGetWay, 0xC0A801FE);
  }
  setIp(c.dmzHost.HostIP, 0xC0A80132);
}

TEST(ConfigurationCarried, CarriedBytesSurviveWritesToEditedFields) {
  struct Carried {
    const char* name;
    std::size_t offset;
    std::size_t size;
  };
  // Offsets and sizes in bytes. Several of these sit directly beside edited fields, such as the
  // single byte at 66 between the passwords and the LAN address at 67, so a write that is one byte
  // off would hit them.
  const Carried carried[] = {
      {"chksum", 0, 2},        {"LAN_node_addr", 8, 6},   {"user_limit", 14, 2},
      {"reserved", 16, 16},    {"admin_password", 58, 8}, {"lan_port.port_type", 66, 1},
      {"Telnet_Port", 440, 2}, {"ServiceName", 466, 32},  {"WINSserver", 502, 4},
      {"NBnodeType", 506, 1},  {"filler", 507, 1},
  };
  // Ones reveal bits wrongly cleared and zeros reveal bits wrongly set. The mixed third pattern
  // also reveals bytes that were moved or swapped, which a uniform fill would hide.
  RecordBytes patterns[3];
  patterns[0].fill(0xFF);
  patterns[1].fill(0x00);
  // The fixed seed makes the third pattern the same on each run, so a failure can be repeated.
  uint32_t seed = 0x2545F491;
  for (uint8_t& v : patterns[2]) {
    // Unsigned arithmetic wraps modulo 2^32, which is well defined. The top byte is taken because
    // the low bits of such a generator repeat after a short cycle.
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(testing::Message() << "pattern " << p);
    const RecordBytes before = patterns[p];
    Configuration c = toRecord(before);
    writeEveryEditedField(c);
    const RecordBytes after = toBytes(c);
    for (const Carried& f : carried) {
      for (std::size_t i = f.offset; i < f.offset + f.size; ++i) {
        EXPECT_EQ(after[i], before[i]) << f.name << " at offset " << i;
      }
    }
    // Bits 0..6 of the WAN port type are carried; bit 7 was flipped.
    EXPECT_EQ(after[75] & 0x7F, before[75] & 0x7F);
    // XOR with 0x80 gives the inverted old bit, and the mask drops the other seven, which the line
    // above has checked.
    EXPECT_EQ(after[75] & 0x80, (before[75] ^ 0x80) & 0x80);
    // mgmt_flag: the five page bits flipped, every other bit carried.
    const uint16_t pageBits =
        kMgmtAutoReconnect | kMgmtStaticWan | kMgmtDmz | kMgmtStaticDns | kMgmtRemoteMgmt;
    // The shift binds tighter than the OR, so this is low byte + high byte * 256. It is put
    // together by hand so as not to rely on getU16 for the expected value.
    const uint16_t flagBefore = static_cast<uint16_t>(before[294] | before[295] << 8);
    EXPECT_EQ(getU16(c.mgmt_flag), flagBefore ^ pageBits);
    // The writes did take effect.
    EXPECT_EQ(after[67], 0xC0);
    // Without such checks the test would also pass if the writes did nothing. Offset 70 is the
    // last byte of 192.168.1.1.
    EXPECT_EQ(after[70], 0x01);
    EXPECT_EQ(getText(c.sys.device_alias), "gw");
  }
}

}  // namespace
