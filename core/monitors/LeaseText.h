#pragma once
// Texts of the USER LIST dialog: the lease state of one LAN user, the duration format and the
// summary line. Pure functions, no window.
#include <cstdint>
#include <optional>
#include <string>

namespace rules {

// The gateway's lease-clock time that the remaining times are measured against; empty when the
// paging ended without the gateway's end page (no clock arrived).
using LeaseClock = std::optional<std::uint32_t>;

// The "Remainder Time" column of one user and how the user counts in the summary.
struct LeaseState {
  std::string text;
  bool user = false;      // counts as a user
  bool inactive = false;  // counts as a user that holds no active lease
};

// The lease text from the entry's flags, address, validity byte and lease end, measured against
// `now`. Without a clock the texts that need one (remaining time, "expired", unknown flags)
// read "?" and count as inactive users.
LeaseState leaseState(std::uint16_t flags, std::uint32_t ipAddr, std::uint8_t valid,
                      std::uint32_t leaseEnd, LeaseClock now);

// "1 day &  1:01:01": days (when any), then hours:minutes:seconds. A part outside its range
// (only for negative counts) is marked with "?" and the text ends with " [?<seconds>?] ".
std::string formatDuration(std::int32_t seconds);

// "Total %d users, %d active leases, Elapsed %s"; the elapsed part is the clock as a duration,
// "?" without one.
std::string userSummary(int users, int inactive, LeaseClock now);

// The MAC as "00-16-3E-00-00-99" (upper case) and an entry's address (first octet in the most
// significant byte) in dotted form.
std::string userMacText(const std::uint8_t mac[6]);
std::string userIpText(std::uint32_t ipAddr);

}  // namespace rules
