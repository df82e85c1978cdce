// What each setup socket has asked for: the basis of the rule that an addressed reply counts
// only on a socket that asked that gateway for it. Every PC on the LAN hears every gateway's
// replies (they are broadcast), so a reply alone does not say whom it answers.
#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "link/LinkInternal.h"

namespace vornet::link {

namespace {

struct Asked {
  std::array<bool, 128> sent{};
  std::array<std::array<std::uint8_t, 6>, 128> target{};
  // Session-table requests (TCP, UDP) still waiting for their table: one table per request.
  std::array<int, 2> tablesDue{};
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
  // A request that names no kind may draw either table.
  if (code == CMD_SESSION_LIST && len > 12) a.tablesDue[d[12] ? 1 : 0] = 1;
  if (code == CMD_SESSION_LIST && len <= 12) a.tablesDue = {1, 1};
}

bool takeSessionTable(plat::SOCKET s, std::uint8_t kind) {
  std::lock_guard lock(logMutex());
  auto it = log().find(s);
  if (it == log().end()) return false;
  int& due = it->second.tablesDue[kind ? 1 : 0];
  if (due == 0) return false;
  --due;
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
