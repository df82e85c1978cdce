// Appending session tables: the checks against the maxima, the counters and the row texts.
#include "core/monitors/SessionTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

using namespace rules;

namespace {

// A table buffer: u16 first count, u16 n (little-endian), then n entries.
struct Table {
  std::uint8_t bytes[SESSION_TABLE_BUFFER] = {};
  Table(int first, int n) {
    bytes[0] = first & 0xFF;
    bytes[1] = first >> 8;
    bytes[2] = n & 0xFF;
    bytes[3] = n >> 8;
  }
  void entry(int k, std::initializer_list<std::uint8_t> e) {
    std::memcpy(bytes + 4 + 17 * k, e.begin(), e.size());
  }
};

const std::string kWrong = "Receive Wrong package";

TEST(SessionTable, EntryFieldsInByteOrder) {
  Table t(1, 1);
  // 192.168.0.10:80 via port 30001 (31 75) to 203.0.113.5:443 (BB 01), unused byte, idle 17.
  t.entry(0, {0xC0, 0xA8, 0x00, 0x0A, 0x50, 0x00, 0x31, 0x75, 0xCB, 0x00, 0x71, 0x05, 0xBB, 0x01,
              0xEE, 0x11, 0x00});
  SessionCounters c;
  SessionAppend a = appendSessionTable(t.bytes, 1, 0, c);
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(a.rows[0],
            (SessionRow{"TCP", "192.168.0.10", "80", "30001", "203.0.113.5", "443", "17"}));
  EXPECT_EQ(a.summary, "Active >> TCP:1 UDP:0  (Maximum >> TCP:128 UDP:64)");
  // Ports above 32767 read as unsigned numbers.
  Table u(1, 1);
  u.entry(0, {10, 0, 0, 1, 0x40, 0x9C, 0xFF, 0xFF, 8, 8, 8, 8, 0x35, 0x00, 0, 0x2C, 0x01});
  a = appendSessionTable(u.bytes, 0, 0, c);
  ASSERT_EQ(a.rows.size(), 1u);
  EXPECT_EQ(a.rows[0], (SessionRow{"UDP", "10.0.0.1", "40000", "65535", "8.8.8.8", "53", "300"}));
  EXPECT_EQ(a.summary, "Active >> TCP:1 UDP:1  (Maximum >> TCP:128 UDP:64)");
}

TEST(SessionTable, ChecksAgainstTheMaxima) {
  const struct {
    int first, n;
    long kind, l;
    bool wrong;
    std::size_t rows;
  } cases[] = {
      {129, 129, 1, 0, true, 0},  // TCP over 128 entries
      {100, 129, 1, 0, true, 0},
      {129, 10, 1, 0, true, 0},  // the total of a split table counts too
      {128, 80, 1, 0, false, 80},
      {65, 10, 1, 1, true, 0},  // L set: limited to 64, never rows
      {64, 64, 1, 1, false, 0},
      {10, 65, 0, 1, true, 0},
      {100, 100, 0, 0, false, 100},  // UDP with L = 0: no count limit
      {120, 120, 0, 0, false, 120},  // the most the buffer holds
      {121, 121, 0, 0, true, 0},     // entries past the 2048-byte buffer
  };
  for (const auto& c : cases) {
    Table t(c.first, c.n);
    SessionCounters counters{5, 6};
    const SessionAppend a = appendSessionTable(t.bytes, c.kind, c.l, counters);
    const std::string what = std::to_string(c.first) + "/" + std::to_string(c.n) + " kind " +
                             std::to_string(c.kind) + " L " + std::to_string(c.l);
    EXPECT_EQ(a.summary == kWrong, c.wrong) << what;
    EXPECT_EQ(a.rows.size(), c.rows) << what;
    if (c.rows == 0) {
      EXPECT_EQ(counters.tcp, 5) << what;
      EXPECT_EQ(counters.udp, 6) << what;
    }
  }
}

TEST(SessionTable, EmptyTableResetsItsKindOnly) {
  SessionCounters c{7, 3};
  Table t(0, 0);
  SessionAppend a = appendSessionTable(t.bytes, 1, 0, c);
  EXPECT_TRUE(a.rows.empty());
  EXPECT_EQ(c.tcp, 0);
  EXPECT_EQ(c.udp, 3);
  EXPECT_EQ(a.summary, "Active >> TCP:0 UDP:3  (Maximum >> TCP:128 UDP:64)");
  a = appendSessionTable(t.bytes, 0, 0, c);
  EXPECT_EQ(c.udp, 0);
  EXPECT_EQ(a.summary, "Active >> TCP:0 UDP:0  (Maximum >> TCP:128 UDP:64)");
}

TEST(SessionTable, SplitTableAddsUpToItsTotal) {
  // 100 TCP sessions in datagrams of 80 and 20, each carrying the total first.
  SessionCounters c;
  Table first(100, 80), second(100, 20);
  EXPECT_EQ(appendSessionTable(first.bytes, 1, 0, c).rows.size(), 80u);
  const SessionAppend a = appendSessionTable(second.bytes, 1, 0, c);
  EXPECT_EQ(a.rows.size(), 20u);
  EXPECT_EQ(c.tcp, 100);
  EXPECT_EQ(a.summary, "Active >> TCP:100 UDP:0  (Maximum >> TCP:128 UDP:64)");
}

}  // namespace
