// What each setup socket has asked for: the basis of the rule that an addressed reply counts
// only on a socket that asked that gateway for it. Every PC on the LAN hears every gateway's
// replies (they are broadcast), so a reply alone does not say whom it answers.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <vector>

#include "link/LinkInternal.h"
#include "link/SetupSlots.h"

namespace vornet::link {

namespace {

struct Asked {
  std::array<bool, 128> sent{};
  std::array<std::array<std::uint8_t, 6>, 128> target{};
  // Session-table requests (TCP, UDP) still waiting for their table: one table per request,
  // which may come as several datagrams that together hold its total.
  struct TableDue {
    bool open = false;
    bool started = false;
    unsigned total = 0, received = 0;
    std::vector<std::size_t> seen;  // hashes of the datagrams taken for this request
  };
  std::array<TableDue, 2> tablesDue{};
};

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

// One entry per socket that has sent a request; erased when the socket closes, so the map
// holds no more entries than there are open sockets.
std::map<plat::SOCKET, Asked>& log() {
  static std::map<plat::SOCKET, Asked> m;
  return m;
}

}  // namespace

void noteRequest(plat::SOCKET s, const std::uint8_t* d, int len) {
  if (len < static_cast<int>(SETUP_HEADER_SIZE) || getLe32(d) != SETUP_MAGIC) return;
  const std::uint8_t code = d[offsetof(Setup_Header, command)];
  if (code & REPLY_BIT) return;
  std::lock_guard lock(logMutex());
  Asked& a = log()[s];
  a.sent[code] = true;
  std::memcpy(a.target[code].data(), d + offsetof(Setup_Header, target), 6);
  // A re-send asks for the same table again: still one due.
  // A re-send asks for the same table again; a request that names no kind may draw either.
  if (code == CMD_SESSION_LIST) {
    for (int k = 0; k < 2; ++k)
      if (len <= static_cast<int>(SessionRequestOffset::kind) ||
          (d[SessionRequestOffset::kind] ? 1 : 0) == k)
        a.tablesDue[k] = {true, false, 0, 0, {}};
  }
}

bool takeSessionTable(plat::SOCKET s, const std::uint8_t* d, std::size_t len) {
  std::lock_guard lock(logMutex());
  auto it = log().find(s);
  if (it == log().end() || len < SESSION_REPLY_MIN) return false;
  const int kind = d[SessionReplyOffset::kind] ? 1 : 0;
  auto& due = it->second.tablesDue[kind];
  if (!due.open) return false;
  const unsigned total = getLe16(d + SessionReplyOffset::total),
                 n = getLe16(d + SessionReplyOffset::entries);
  const std::size_t h = std::hash<std::string_view>{}({reinterpret_cast<const char*>(d), len});
  if (due.started &&
      (total != due.total || std::find(due.seen.begin(), due.seen.end(), h) != due.seen.end()))
    return false;  // a copy, or a datagram of another table
  due.started = true;
  due.total = total;
  due.received += n;
  due.seen.push_back(h);
  // Complete, or past what the gateway can hold (the dialog refuses such a table anyway).
  const unsigned limit = kind ? 128u : 64u;
  if (n == 0 || due.received >= std::min(total, limit)) due.open = false;
  return true;
}

bool askedFor(plat::SOCKET s, std::uint8_t command, const std::uint8_t* mac) {
  std::lock_guard lock(logMutex());
  auto it = log().find(s);
  if (it == log().end() || command >= 128 || !it->second.sent[command]) return false;
  return std::memcmp(it->second.target[command].data(), mac, 6) == 0;
}

void forgetRequests(plat::SOCKET s) {
  std::lock_guard lock(logMutex());
  log().erase(s);
}

}  // namespace vornet::link
