/*
 * Decodes a raw session table into list rows and keeps running totals per kind. appendSessionTable
 * checks the two leading counts before it reads an entry, then adds to the caller's counters, so
 * successive tables accumulate until an empty one resets its kind. Each path also returns a
 * summary line, either the totals or the error text.
 */
#include "core/monitors/SessionTable.h"

#include <cstdio>

namespace rules {

namespace {

constexpr std::size_t kEntrySize = 17;
constexpr std::size_t kTableHead = 4;
constexpr char kWrongPackage[] = "Receive Wrong package";

// Read bytewise, so neither alignment nor host byte order matters: 0x2C, 0x01 gives 300.
int le16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

std::string octets(const std::uint8_t* p) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
  return buf;
}

}  // namespace

SessionAppend appendSessionTable(const std::uint8_t (&table)[SESSION_TABLE_BUFFER], long kind,
                                 long l, SessionCounters& c) {
  SessionAppend out;
  const int first = le16(table);
  const int n = le16(table + 2);
  if (kind != 0 && (first > SESSION_TCP_MAX || n > SESSION_TCP_MAX)) {
    out.summary = kWrongPackage;
    return out;
  }
  // Such a table adds no rows and leaves the counters alone; only the summary is renewed.
  if (l != 0) {
    out.summary =
        first > SESSION_UDP_MAX || n > SESSION_UDP_MAX ? kWrongPackage : sessionSummary(c);
    return out;
  }
  int& counter = kind != 0 ? c.tcp : c.udp;
  if (n == 0) {
    counter = 0;
    out.summary = sessionSummary(c);
    return out;
  }
  // A UDP table is not limited by count; it is limited by the buffer it sits in.
  if (kTableHead + static_cast<std::size_t>(n) * kEntrySize > SESSION_TABLE_BUFFER) {
    // At most 120 entries fit (4 + 120 * 17 = 2044), so a TCP table of 121 to 128 also ends here.
    out.summary = kWrongPackage;
    return out;
  }
  const char* kindText = kind != 0 ? "TCP" : "UDP";
  for (int k = 0; k < n; ++k) {
    const std::uint8_t* e = table + kTableHead + static_cast<std::size_t>(k) * kEntrySize;
    ++counter;
    out.rows.push_back({kindText, octets(e), std::to_string(le16(e + 4)),
                        std::to_string(le16(e + 6)), octets(e + 8), std::to_string(le16(e + 12)),
                        std::to_string(le16(e + 15))});
  }
  out.summary = sessionSummary(c);
  return out;
}

std::string sessionSummary(const SessionCounters& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Active >> TCP:%d UDP:%d  (Maximum >> TCP:%d UDP:%d)", c.tcp,
                c.udp, SESSION_TCP_MAX, SESSION_UDP_MAX);
  return buf;
}

}  // namespace rules
