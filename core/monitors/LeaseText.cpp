/*
 * Turns lease flags, times and addresses from the gateway into display text. leaseState tests the
 * flags in a fixed order and falls through to formatDuration for a running lease; userSummary uses
 * the same duration format for the clock. The functions share no state, so the caller adds up the
 * user and inactive marks itself.
 */
#include "core/monitors/LeaseText.h"

#include <cctype>
#include <cstdio>

namespace rules {

namespace {

constexpr std::uint32_t kDay = 86400;

constexpr std::uint16_t kStatic = 0x0001, kLeased = 0x0004, kReleased = 0x0008, kRenewing = 0x2000,
                        kRequesting = 0x4000, kNoReply = 0x8000;

LeaseState counted(std::string text, bool inactive) { return {std::move(text), true, inactive}; }

// One part of a duration: its pad below 10, or "?" when it lies outside 0..limit-1.
void appendPart(std::string& out, std::int32_t value, std::int32_t limit, const char* pad,
                bool& outOfRange) {
  // A bad value is still printed after its mark: -5 seconds comes out as " 0:00:?-5 [?-5?] ".
  if (value < 0 || value >= limit) {
    outOfRange = true;
    out += '?';
  } else if (value < 10) {
    out += pad;
  }
  out += std::to_string(value);
}

}  // namespace

LeaseState leaseState(std::uint16_t f, std::uint32_t ipAddr, std::uint8_t valid, std::uint32_t end,
                      LeaseClock now) {
  // An entry without flags, address or validity gives empty text and is not counted as a user.
  if (f == 0 || ipAddr == 0 || valid == 0) return {};
  // The first match wins, so the order matters: flags 0x0009 read as static, not released.
  if (f & kStatic) return counted("STATIC          ", false);
  if (f & kReleased) return counted("released        ", true);
  if ((f & kNoReply) && !(f & kRenewing)) return counted("N/A             ", true);
  if ((f & (kNoReply | kRenewing | kRequesting)) == (kNoReply | kRenewing | kRequesting))
    return counted("(ICMP don't reply)", true);
  if (!(f & kNoReply) && (f & kRequesting)) return counted("requesting      ", true);
  if (!now) return counted("?", true);
  const std::uint32_t t = *now;
  // Flags 0x0002 with time left give "unknown [0002H] "; once the end has passed, the same flags
  // read "expired".
  if (!(f & (kNoReply | kRenewing | kLeased)) && end > t) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "unknown [%04xH] ", f);
    return counted(buf, true);
  }
  // Tested before the subtraction below, which is unsigned and would wrap to a huge remainder.
  if (t >= end) return counted("expired", true);
  const std::uint32_t left = end - t;
  // Capped at one day, which also keeps the cast in range: 100000 seconds left reads "1 day
  // 0:00:00 *".
  std::string text = formatDuration(static_cast<std::int32_t>(left > kDay ? kDay : left));
  if (left > kDay) text += " *";
  if ((f & kRenewing) && !(f & kNoReply)) text += " r";
  return counted(std::move(text), false);
}

std::string formatDuration(std::int32_t s) {
  std::string out;
  const std::int32_t days = s / static_cast<std::int32_t>(kDay);
  if (days > 0) {
    out += std::to_string(days) + " day";
    if (days > 1) out += 's';
  }
  const std::int32_t r = s - days * static_cast<std::int32_t>(kDay);
  // The joiner depends on the remainder, but the clock part is always written: 176400 gives "2
  // days &  1:00:00".
  if (days > 0 && r > 0) out += " & ";
  bool outOfRange = false;
  const std::int32_t hours = r / 3600;
  appendPart(out, hours, 24, " ", outOfRange);
  out += ':';
  const std::int32_t minutes = (r - hours * 3600) / 60;
  appendPart(out, minutes, 60, "0", outOfRange);
  out += ':';
  appendPart(out, r - hours * 3600 - minutes * 60, 60, "0", outOfRange);
  if (outOfRange) out += " [?" + std::to_string(s) + "?] ";
  return out;
}

std::string userSummary(int users, int inactive, LeaseClock now) {
  const std::string elapsed = now ? formatDuration(static_cast<std::int32_t>(*now)) : "?";
  char buf[128];
  std::snprintf(buf, sizeof buf, "Total %d users, %d active leases, Elapsed %s", users,
                users - inactive, elapsed.c_str());
  return buf;
}

std::string userMacText(const std::uint8_t m[6]) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  std::string out(buf);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string userIpText(std::uint32_t a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFFu, (a >> 8) & 0xFFu,
                a & 0xFFu);
  return buf;
}

}  // namespace rules
