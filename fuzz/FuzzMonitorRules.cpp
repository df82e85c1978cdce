// The monitors' rules: user-list pages filed by the library and shown as the User List dialog
// shows them (lease texts, MAC and address texts, the summary), and session tables appended
// as the Session List dialog appends them.
//
// Input: steps of [kind][payload]. Kind bit 0: 0 a user-list page (its first index is made the
// awaited one), 1 a session table (kind bits 1-2: TCP or UDP, l zero or not); bit 3 clears.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/monitors/LeaseText.h"
#include "core/monitors/SessionTable.h"
#include "fuzz/FuzzInput.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"

namespace {

bool setUp() {
  plat::bindToCurrentThread();
  // The automatic paging's requests must reach no interface: every send is swallowed.
  plat::net::FaultHooks h;
  h.send = [](plat::SOCKET, const void*, int len, std::uint32_t, std::uint16_t) {
    return std::optional<int>(len);
  };
  plat::net::setFaultHooks(h);
  return true;
}

void showUsers(rules::LeaseClock now) {
  int users = 0, inactive = 0;
  POSITION pos = usrBrowseList_HEAD();
  while (pos != nullptr) {
    const usrlist* u = usrBrowseList_Next(&pos);
    if (u == nullptr) break;
    if (strnlen(u->hostName, sizeof u->hostName) == sizeof u->hostName) std::abort();
    const rules::LeaseState s = rules::leaseState(u->state, u->ipAddr, u->valid, u->leaseEnd, now);
    // A user has a lease text; an entry that is no user has none and is not counted.
    if (s.user == s.text.empty() || s.text.size() > 200 || (s.inactive && !s.user)) std::abort();
    if (rules::userMacText(u->macAddr).size() != 17) std::abort();
    if (rules::userIpText(u->ipAddr).size() > 15) std::abort();
    users += s.user;
    inactive += s.inactive;
  }
  if (rules::userSummary(users, inactive, now).rfind("Total ", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = setUp();
  (void)ready;
  FuzzInput in(data, size);
  rules::SessionCounters counters;
  static std::uint8_t table[rules::SESSION_TABLE_BUFFER];
  for (int steps = 0; !in.empty() && steps < 32; ++steps) {
    const std::uint8_t kind = in.u8();
    if (kind & 8) Remove_usrBrowseList();
    if ((kind & 1) == 0) {
      std::vector<std::uint8_t> page = in.longChunk(1500);
      if (page.size() >= 14) {
        page[10] = 0x86;  // the user-list reply
        expectUsrNdx = static_cast<std::int16_t>(page[12] | (page[13] << 8));
      }
      std::int32_t cmdState[CMD_STATE_SLOTS] = {1, 1, 1, 1, 1};
      OnAck(0, page.data(), static_cast<unsigned>(page.size()), nullptr, cmdState);
      const std::uint8_t clock = in.u8();
      showUsers(clock & 1 ? rules::LeaseClock(in.u32()) : std::nullopt);
      rules::formatDuration(static_cast<std::int32_t>(in.u32()));
    } else {
      std::memset(table, 0, sizeof table);
      std::vector<std::uint8_t> t = in.longChunk(sizeof table);
      if (!t.empty()) std::memcpy(table, t.data(), t.size());
      const rules::SessionAppend a =
          rules::appendSessionTable(table, (kind >> 1) & 1, (kind >> 2) & 1, counters);
      if (a.rows.size() > rules::SESSION_TCP_MAX || a.summary.empty()) std::abort();
      for (const rules::SessionRow& r : a.rows)
        if (r[0] != "TCP" && r[0] != "UDP") std::abort();
    }
  }
  Remove_usrBrowseList();
  plat::killTimer(nullptr, TIMER_USER_PAGE);
  plat::processEvents();
  return 0;
}
