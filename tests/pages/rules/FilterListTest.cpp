/*
 * Exercises the packet filter table without any widgets. A request for a MAC address, an IP
 * address or a port is checked step by step and then either stored as a ten-byte entry with a
 * display row, or refused with the text, caption, icon and control to focus. An empty Outcome
 * means accepted, which is why success reads as EXPECT_FALSE. Further tests load the table from a
 * record, remove entries and write it back, comparing raw bytes to pin the layout the record
 * needs.
 */
#include <gtest/gtest.h>

#include "core/pages/FilterList.h"
#include "tests/support/Bytes.h"

using namespace rules;
using vtest::bytesOf;
using vtest::ip;

namespace {

constexpr std::uint32_t kLan = ip(192, 168, 0, 1);
const char* const kNetText =
    "The IP address you set is NOT belonged to the same network as your computer is using";

// Mode 0 ends up in the entry as kFilter (byte 0x02) and mode 1 as kForward (byte 0x01), here and
// in the two builders below.
FilterList::MacRequest mac(std::array<std::string, 6> f, int mode = 0) { return {f, mode}; }

// By default a single local address to be filtered; `last` counts only when `range` is true.
FilterList::IpRequest ipRule(std::uint32_t first, bool remote = false, int mode = 0,
                             bool range = false, std::uint32_t last = 0) {
  FilterList::IpRequest r;
  r.first = first;
  r.last = last;
  r.range = range;
  r.remote = remote;
  r.mode = mode;
  return r;
}

// Port numbers are passed as text, as typed, so that empty and oversized input can be tested too.
FilterList::PortRequest port(std::string first, bool udp = false, bool range = false,
                             std::string last = "", int mode = 0) {
  FilterList::PortRequest r;
  r.first = std::move(first);
  r.last = std::move(last);
  r.range = range;
  r.udp = udp;
  r.mode = mode;
  return r;
}

// The assertion leaves only this helper, before an empty outcome is read. A focus of 0 is expected
// where the refusal points at no control, as with a full table.
void expectRefusal(const FilterList::Outcome& out, const char* text, const char* caption,
                   plat::Icon icon, int focus = 0) {
  ASSERT_TRUE(out) << "accepted, expected " << text;
  EXPECT_EQ(out->text, text);
  EXPECT_EQ(out->caption, caption);
  EXPECT_EQ(out->icon, icon);
  EXPECT_EQ(out->focusId, focus);
}

// The controls 1005 to 1010 match the six fields in order: the single digit at index 2 gives 1007,
// the empty text at index 3 gives 1008. A group address is blamed on the first field, which holds
// the group bit, and an all-zero address on the last.
TEST(FilterList, MacChecksSelectTheFailingField) {
  struct Case {
    std::array<std::string, 6> fields;
    int field;  // 0: accepted
  };
  const Case cases[] = {
      {{"01", "00", "5E", "00", "00", "01"}, 1005},  // group address
      {{"00", "00", "00", "00", "00", "00"}, 1010},  // all zeros
      {{"00", "50", "A", "12", "34", "56"}, 1007},   // a single digit
      {{"00", "50", "BA", "", "34", "56"}, 1008},    // empty
      {{"00", "G0", "BA", "12", "34", "56"}, 1006}, {{"00", "50", "BA", "12", "34", "56"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    FilterList list;
    auto out = list.addMac(mac(c.fields));
    if (c.field == 0) {
      EXPECT_FALSE(out);
      continue;
    }
    expectRefusal(out, "Illegal Mac Address", "MAC address", plat::Icon::Stop, c.field);
    EXPECT_TRUE(out->selectAll);
    EXPECT_EQ(list.size(), 0u);
  }
}

TEST(FilterList, MacEntryBytesRowAndDuplicate) {
  FilterList list;
  ASSERT_FALSE(list.addMac(mac({"00", "50", "BA", "12", "34", "56"}, 1)));
  const FilterEntry& e = list.entries().at(0);
  // Kind 1, mode 1, the six octets in the order typed, then a 16-bit count of 1 with the low byte
  // first.
  EXPECT_EQ(bytesOf(&e, 10), (std::vector<std::uint8_t>{0x01, 0x01, 0x00, 0x50, 0xBA, 0x12, 0x34,
                                                        0x56, 0x01, 0x00}));
  EXPECT_EQ(list.rows().at(0), "[NIC ADDR]         <FORWARD> 00-50-BA-12-34-56");
  expectRefusal(list.addMac(mac({"00", "50", "BA", "12", "34", "56"}, 1)), "Item is duplicated!",
                "Duplicated Problem", plat::Icon::Stop);
  // Differs in the last octet only, which is enough to be no duplicate.
  EXPECT_FALSE(list.addMac(mac({"00", "50", "BA", "12", "34", "57"}, 1)));
}

TEST(FilterList, TableFullAfterSixButMacCheckedFirst) {
  FilterList list;
  // Six different ports fill the six slots of the table.
  for (int p = 1; p <= 6; ++p) ASSERT_FALSE(list.addPort(port(std::to_string(p))));
  expectRefusal(list.addPort(port("100")), "Table Full", "Filter Overflow", plat::Icon::Stop);
  expectRefusal(list.addIp(ipRule(ip(192, 168, 0, 5)), kLan), "Table Full", "Filter Overflow",
                plat::Icon::Stop);
  // The address 0 would be refused on its own; getting "Table Full" shows that for IP rules the
  // space is checked first.
  expectRefusal(list.addIp(ipRule(0), kLan), "Table Full", "Filter Overflow", plat::Icon::Stop);
  expectRefusal(list.addMac(mac({"00", "50", "BA", "12", "34", "56"})), "Table Full",
                "Filter Overflow", plat::Icon::Stop);
  // For MAC rules the order is the other way round: the address is checked before the space.
  auto bad = list.addMac(mac({"01", "00", "5E", "00", "00", "01"}));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->text, "Illegal Mac Address");
  EXPECT_EQ(list.size(), 6u);
}

// The first entry of a kind fixes the mode for later ones of that kind. Local IP, remote IP, TCP
// port, UDP port and MAC address are separate kinds, so a filtered local address and a forwarded
// remote one can stand side by side.
TEST(FilterList, OneModePerKind) {
  FilterList list;
  ASSERT_FALSE(list.addIp(ipRule(ip(192, 168, 0, 5), false, 0), kLan));  // Filter local
  expectRefusal(list.addIp(ipRule(ip(192, 168, 0, 6), false, 1), kLan), "Only one type can be set",
                "Filter Type Error", plat::Icon::Stop);
  EXPECT_FALSE(list.addIp(ipRule(ip(10, 0, 0, 5), true, 1), kLan));  // Forward remote
  // The mode check comes before the address check.
  expectRefusal(list.addIp(ipRule(0, true, 0), kLan), "Only one type can be set",
                "Filter Type Error", plat::Icon::Stop);
  ASSERT_FALSE(list.addPort(port("80", false, false, "", 1)));
  expectRefusal(list.addPort(port("81", false, false, "", 0)), "Only one type can be set",
                "Filter Type Error", plat::Icon::Stop);
  EXPECT_FALSE(list.addPort(port("81", true, false, "", 0)));  // UDP is its own kind
  ASSERT_FALSE(list.addMac(mac({"00", "50", "BA", "12", "34", "56"}, 0)));
  expectRefusal(list.addMac(mac({"00", "50", "BA", "12", "34", "57"}, 1)),
                "Only one type can be set", "Filter Type Error", plat::Icon::Stop);
  // One entry for each of the five kinds; the refused requests added nothing.
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(list.entries()[0].fwdOrflt, kFilter);
  EXPECT_EQ(list.entries()[1].fwdOrflt, kForward);
}

TEST(FilterList, IpChecks) {
  struct Case {
    const char* what;
    FilterList::IpRequest req;
    const char* text;
    const char* caption;
    plat::Icon icon;
    int focus;
  };
  const plat::Icon kEx = plat::Icon::Exclamation, kStop = plat::Icon::Stop;
  const Case cases[] = {
      {"bad first", ipRule(ip(192, 168, 0, 0)), "Illegal IP address", "Filter", kEx, 1047},
      {"bad last", ipRule(ip(192, 168, 0, 5), false, 0, true, ip(192, 168, 0, 255)),
       "Illegal IP address end", "Filter", kEx, 1048},
      {"range across networks", ipRule(ip(192, 168, 0, 5), false, 0, true, ip(192, 168, 1, 5)),
       "The Range is NOT in the same network", "Network Problem", kStop, 1048},
      {"local outside the LAN", ipRule(ip(10, 0, 0, 5)), kNetText, "Network Problem", kStop, 1047},
      {"remote inside the LAN", ipRule(ip(192, 168, 0, 7), true), "IP address is NOT a WAN IP",
       "Network Problem", kStop, 1047},
      {"range of 65537", ipRule(ip(10, 0, 0, 1), true, 0, true, ip(10, 1, 0, 1)),
       "IP range is too large (at most 65535 addresses)", "Filter", kStop, 1048},
      {"range of 65537 typed high to low", ipRule(ip(10, 1, 0, 1), true, 0, true, ip(10, 0, 0, 1)),
       "IP range is too large (at most 65535 addresses)", "Filter", kStop, 1048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FilterList list;
    expectRefusal(list.addIp(c.req, kLan), c.text, c.caption, c.icon, c.focus);
    EXPECT_EQ(list.size(), 0u);
  }
}

TEST(FilterList, IpRangesAndRows) {
  FilterList list;
  // Typed from high to low. The ends are swapped before storing, so the entry starts at .10 and
  // counts 20 - 10 + 1 = 11 addresses (0x0B).
  ASSERT_FALSE(list.addIp(ipRule(ip(192, 168, 0, 20), false, 0, true, ip(192, 168, 0, 10)), kLan));
  EXPECT_EQ(
      bytesOf(&list.entries()[0], 10),
      (std::vector<std::uint8_t>{0x02, 0x02, 0xC0, 0xA8, 0x00, 0x0A, 0x00, 0x00, 0x0B, 0x00}));
  EXPECT_EQ(list.rows()[0], "[Local IP]         <Filter> 192.168.0.10  -  192.168.0.20");

  // The largest range that fits: 65535 addresses.
  ASSERT_FALSE(list.addIp(ipRule(ip(10, 0, 0, 1), true, 1, true, ip(10, 0, 255, 255)), kLan));
  EXPECT_EQ(
      bytesOf(&list.entries()[1], 10),
      (std::vector<std::uint8_t>{0x03, 0x01, 0x0A, 0x00, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF}));

  ASSERT_FALSE(list.addIp(ipRule(ip(172, 16, 3, 4), true, 1), kLan));
  EXPECT_EQ(list.rows()[2], "[Remote IP]        <Forward> 172.16.3.4");
  EXPECT_EQ(getU16(list.entries()[2].numbers), 1);
}

TEST(FilterList, IpDuplicates) {
  FilterList list;
  ASSERT_FALSE(list.addIp(ipRule(ip(192, 168, 0, 10), false, 0, true, ip(192, 168, 0, 20)), kLan));
  struct Case {
    std::uint32_t first, last;
    bool range;
    bool duplicate;
  };
  const Case cases[] = {
      {ip(192, 168, 0, 10), 0, false, true},
      {ip(192, 168, 0, 20), 0, false, true},
      {ip(192, 168, 0, 21), 0, false, false},
      {ip(192, 168, 0, 5), ip(192, 168, 0, 15), true, true},   // last inside
      {ip(192, 168, 0, 30), ip(192, 168, 0, 15), true, true},  // typed high to low
      {ip(192, 168, 0, 5), ip(192, 168, 0, 30), true, false},  // encloses: not detected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // Each case works on a copy, so a rule accepted in one case cannot collide with the next.
    FilterList copy = list;
    auto out = copy.addIp(ipRule(c.first, false, 0, c.range, c.last), kLan);
    if (c.duplicate) {
      expectRefusal(out, "Item is duplicated!", "Duplicated Problem", plat::Icon::Stop, 1047);
    } else {
      EXPECT_FALSE(out);
    }
  }
}

TEST(FilterList, Ports) {
  FilterList list;
  ASSERT_FALSE(list.addPort(port("90", false, true, "70")));
  // Kind 4, mode 2, port 70 as 0x46 with the low byte first, four unused bytes, and the count 90 -
  // 70 + 1 = 21 (0x15).
  EXPECT_EQ(bytesOf(&list.entries()[0], 10),
            (std::vector<std::uint8_t>{0x04, 0x02, 0x46, 0x00, 0, 0, 0, 0, 0x15, 0x00}));
  EXPECT_EQ(list.rows()[0], "[Remote TCP Port]  <Filter> 70  -  90");
  expectRefusal(list.addPort(port("80")), "Item is duplicated!", "Duplicated Problem",
                plat::Icon::Stop);
  // Touches the stored range only at port 70, which is enough because both ends are inclusive.
  expectRefusal(list.addPort(port("60", false, true, "70")), "Item is duplicated!",
                "Duplicated Problem", plat::Icon::Stop);
  // Port 80 is covered by the TCP range, yet it passes since UDP entries are compared apart from
  // TCP ones.
  ASSERT_FALSE(list.addPort(port("80", true)));
  EXPECT_EQ(list.rows()[1], "[Remote UDP PortT] <Filter> 80");

  struct Case {
    FilterList::PortRequest req;
    const char* text;
  };
  // 65536 does not fit in 16 bits and would wrap to 0; it has to be refused before it is stored.
  const Case bad[] = {
      {port("0"), "Bad port number"},
      {port(""), "Bad port number"},
      {port("65536"), "Bad port number"},
      {port("100", false, true, "0"), "Bad port number end"},
      {port("100", false, true, "65536"), "Bad port number end"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    expectRefusal(list.addPort(c.req), c.text, "Filter", plat::Icon::Exclamation);
  }
  EXPECT_EQ(list.size(), 2u);
}

// Types 1 to 5 are taken over and others skipped, so three of the six slots remain, closed up and
// in their old order. Loaded rows are entirely in upper case, unlike those of entries added by
// hand.
TEST(FilterList, LoadUpperCasesAndSkipsOtherKinds) {
  Configuration cfg = vtest::patternedRecord();
  const std::uint8_t table[6][10] = {
      {4, 2, 0x50, 0x00, 9, 9, 9, 9, 1, 0},
      {0, 1, 1, 2, 3, 4, 5, 6, 1, 0},
      {1, 1, 0x00, 0x0a, 0xbc, 0x12, 0x34, 0x56, 1, 0},
      {6, 1, 1, 2, 3, 4, 5, 6, 1, 0},
      {3, 2, 10, 0, 0, 250, 0, 0, 10, 0},  // fourth octet steps past 255
      {0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  std::memcpy(cfg.filter, table, sizeof table);
  FilterList list;
  list.load(cfg);
  ASSERT_EQ(list.size(), 3u);
  // The end of the last row follows from the count: 250 + 10 - 1 = 259, which wraps to 3 within
  // the fourth octet, with no carry into the third.
  EXPECT_EQ(list.rows(), (std::vector<std::string>{
                             "[REMOTE TCP PORT]  <FILTER> 80",
                             "[NIC ADDR]         <FORWARD> 00-0A-BC-12-34-56",
                             "[REMOTE IP]        <FILTER> 10.0.0.250  -  10.0.0.3",
                         }));
  // The entry is kept as raw bytes, including the 9s in the part a port rule does not use.
  EXPECT_EQ(bytesOf(&list.entries()[0], 10), bytesOf(table[0], 10));
  ASSERT_TRUE(list.remove(1));
  // Removing the MAC entry moved the remote IP from index 2 to 1, so index 2 is now past the end
  // and is refused.
  EXPECT_FALSE(list.remove(2));
  EXPECT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[1], "[REMOTE IP]        <FILTER> 10.0.0.250  -  10.0.0.3");
}

TEST(FilterList, WriteBackZeroesOnlyFiltertypeOfUnusedSlots) {
  const Configuration before = vtest::patternedRecord();
  Configuration cfg = before;
  FilterList list;
  ASSERT_FALSE(list.addPort(port("443", true, false, "", 1)));
  ASSERT_FALSE(list.addIp(ipRule(ip(192, 168, 0, 7)), kLan));
  list.writeBack(cfg);
  // Writing back also empties the list, so it has to be loaded again before further use.
  EXPECT_EQ(list.size(), 0u);
  auto* b = reinterpret_cast<const std::uint8_t*>(&cfg);
  auto* o = reinterpret_cast<const std::uint8_t*>(&before);
  // Entries take the slots from the front in the order they were added; port 443 is 0x01BB, low
  // byte first.
  EXPECT_EQ(bytesOf(b + 144, 20),
            (std::vector<std::uint8_t>{0x05, 0x01, 0xBB, 0x01, 0,    0,    0, 0, 0x01, 0x00,  //
                                       0x02, 0x02, 0xC0, 0xA8, 0x00, 0x07, 0, 0, 0x01, 0x00}));
  for (std::size_t slot = 2; slot < 6; ++slot) {
    SCOPED_TRACE(slot);
    // Slot 2 starts at 144 + 20 = 164. Its first byte, the type, becomes 0 and the other nine keep
    // their old contents.
    const std::size_t at = 144 + 10 * slot;
    EXPECT_EQ(b[at], 0);
    EXPECT_EQ(bytesOf(b + at + 1, 9), bytesOf(o + at + 1, 9));
  }
  EXPECT_EQ(bytesOf(b, 144), bytesOf(o, 144));
  // The table ends at byte 203; the rest of the 508 bytes must be as before.
  EXPECT_EQ(bytesOf(b + 204, 304), bytesOf(o + 204, 304));
}

}  // namespace
