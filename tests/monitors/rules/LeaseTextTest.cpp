// The lease texts, the duration format and the summary line of the USER LIST dialog.
#include "core/monitors/LeaseText.h"

#include <gtest/gtest.h>

using namespace rules;

namespace {

TEST(FormatDuration, Examples) {
  const struct {
    std::int32_t s;
    const char* text;
  } cases[] = {
      {3725, " 1:02:05"},
      {86400, "1 day 0:00:00"},
      {90061, "1 day &  1:01:01"},
      {172800, "2 days 0:00:00"},
      {0, " 0:00:00"},
      {59, " 0:00:59"},
      {36000, "10:00:00"},
      {86399, "23:59:59"},
      {86401, "1 day &  0:00:01"},
      {273600, "3 days &  4:00:00"},
      // Negative counts: the parts out of range are marked and the count is repeated.
      {-5, " 0:00:?-5 [?-5?] "},
      {-3661, "?-1:?-1:?-1 [?-3661?] "},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.s), c.text) << c.s;
}

TEST(LeaseState, TextsAndCountsByFlags) {
  constexpr std::uint32_t T = 100000;
  constexpr std::uint32_t ip = 0xC0A8000Au;
  const struct {
    std::uint16_t flags;
    std::uint32_t ip;
    std::uint8_t valid;
    std::uint32_t end;
    const char* text;
    bool user;
    bool inactive;
  } cases[] = {
      // No entry to speak of: empty, not counted.
      {0x0000, ip, 1, T + 60, "", false, false},
      {0x0004, 0, 1, T + 60, "", false, false},
      {0x0004, ip, 0, T + 60, "", false, false},
      {0x0001, ip, 1, 0, "STATIC          ", true, false},
      {0x0009, ip, 1, 0, "STATIC          ", true, false},  // static wins over released
      {0x0008, ip, 1, T + 60, "released        ", true, true},
      {0x8000, ip, 1, T + 60, "N/A             ", true, true},
      {0x8004, ip, 1, T + 60, "N/A             ", true, true},
      {0xE000, ip, 1, T + 60, "(ICMP don't reply)", true, true},
      {0x4000, ip, 1, T + 60, "requesting      ", true, true},
      {0x4004, ip, 1, T + 60, "requesting      ", true, true},
      {0x0010, ip, 1, T + 1, "unknown [0010H] ", true, true},
      {0x0010, ip, 1, T, "expired", true, true},  // unknown flags only while E > T
      {0x0004, ip, 1, T, "expired", true, true},
      {0x0004, ip, 1, T - 1, "expired", true, true},
      {0x0004, ip, 1, T + 3725, " 1:02:05", true, false},
      {0x0004, ip, 1, T + 86400, "1 day 0:00:00", true, false},
      {0x0004, ip, 1, T + 90000, "1 day 0:00:00 *", true, false},
      {0x2004, ip, 1, T + 60, " 0:01:00 r", true, false},
      {0x2004, ip, 1, T + 90000, "1 day 0:00:00 * r", true, false},
      // Bits 15 and 13 without 14: neither N/A nor ICMP; a remaining time without " r".
      {0xA004, ip, 1, T + 60, " 0:01:00", true, false},
      {0xA000, ip, 1, T - 5, "expired", true, true},
      // Unsigned comparison: a lease end above 2^31 is far in the future.
      {0x0004, ip, 1, 0xFFFFFFF0u, "1 day 0:00:00 *", true, false},
  };
  for (const auto& c : cases) {
    const LeaseState s = leaseState(c.flags, c.ip, c.valid, c.end, T);
    EXPECT_EQ(s.text, c.text) << std::hex << c.flags << " end " << std::dec << c.end;
    EXPECT_EQ(s.user, c.user) << std::hex << c.flags;
    EXPECT_EQ(s.inactive, c.inactive) << std::hex << c.flags;
  }
}

TEST(LeaseState, WithoutTheGatewayClockOnlyTimedTextsAreUnknown) {
  EXPECT_EQ(leaseState(0x0001, 1, 1, 0, std::nullopt).text, "STATIC          ");
  EXPECT_EQ(leaseState(0x0008, 1, 1, 0, std::nullopt).text, "released        ");
  for (std::uint16_t f : {0x0004, 0x2004, 0x0010}) {
    const LeaseState s = leaseState(f, 1, 1, 500, std::nullopt);
    EXPECT_EQ(s.text, "?");
    EXPECT_TRUE(s.user);
    EXPECT_TRUE(s.inactive);
  }
}

TEST(UserSummary, CountsAndElapsedClock) {
  EXPECT_EQ(userSummary(3, 1, 3725u), "Total 3 users, 2 active leases, Elapsed  1:02:05");
  EXPECT_EQ(userSummary(40, 10, 100000u),
            "Total 40 users, 30 active leases, Elapsed 1 day &  3:46:40");
  EXPECT_EQ(userSummary(2, 2, std::nullopt), "Total 2 users, 0 active leases, Elapsed ?");
  // The clock is shown as a signed count: past 2^31 s it is out of range.
  EXPECT_EQ(userSummary(1, 0, 0xFFFFFFFFu),
            "Total 1 users, 1 active leases, Elapsed  0:00:?-1 [?-1?] ");
}

TEST(UserTexts, MacUpperCaseAndAddressFirstOctetHigh) {
  const std::uint8_t mac[6] = {0x00, 0x16, 0x3e, 0xab, 0x0c, 0xff};
  EXPECT_EQ(userMacText(mac), "00-16-3E-AB-0C-FF");
  EXPECT_EQ(userIpText(0xC0A8000Au), "192.168.0.10");
  EXPECT_EQ(userIpText(0x0A000001u), "10.0.0.1");
}

}  // namespace
