#pragma once
// The rules of the Sessions List dialog: appending one session table (as the library leaves it
// in Glb_RxBuf) to the counters and rows, and the summary line. No window.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rules {

inline constexpr std::size_t SESSION_TABLE_BUFFER = 2048;
inline constexpr int SESSION_TCP_MAX = 128;
inline constexpr int SESSION_UDP_MAX = 64;

// Active sessions counted so far, by kind.
struct SessionCounters {
  int tcp = 0;
  int udp = 0;
};

// One list row: "TCP"/"UDP", client IP, client port, substituted port, remote IP, remote port,
// idle time.
using SessionRow = std::array<std::string, 7>;

struct SessionAppend {
  std::vector<SessionRow> rows;  // to append to the list, in table order
  std::string summary;           // the new summary line
};

// Appends the table in `table` (u16 first count, u16 n, n 17-byte entries) of kind `kind`
// (non-zero TCP, 0 UDP) with the notification's second value `l`. A TCP table over 128, a table
// with l != 0 over 64, or entries that would run past the buffer give "Receive Wrong package"
// and change nothing; n = 0 resets that kind's counter.
SessionAppend appendSessionTable(const std::uint8_t (&table)[SESSION_TABLE_BUFFER], long kind,
                                 long l, SessionCounters& counters);

// "Active >> TCP:%d UDP:%d  (Maximum >> TCP:128 UDP:64)".
std::string sessionSummary(const SessionCounters& counters);

}  // namespace rules
