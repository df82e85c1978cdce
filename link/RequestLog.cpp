// What each setup socket has asked for: the basis of the rule that an addressed reply counts
// only on a socket that asked that gateway for it. Every PC on the LAN hears every gateway's
// replies (they are broadcast), so a reply alone does not say whom it answers.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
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
  // The first accepted reply to each request (command, page index or table kind) and where it
  // came from, while the target stays the same; a second, different one is a conflict.
  struct FirstReply {
    std::vector<std::uint8_t> bytes;
    std::uint32_t from = 0;
  };
  std::map<std::uint32_t, FirstReply> firstReplies;
  std::array<std::uint8_t, 6> lastTarget{};
  // Gateways (MACs) for which two devices answered one request, with that request's code.
  struct Conflict {
    std::array<std::uint8_t, 6> mac{};
    std::uint8_t command = 0;
  };
  std::vector<Conflict> conflicts;
};

// The key of a request or its reply: its code and the part of it that names what it asks for.
std::uint32_t replyKey(std::uint8_t code, const std::uint8_t* d, std::size_t len) {
  std::uint32_t sub = 0;
  if (code == CMD_USER_LIST && len >= 14) sub = getLe16(d + 12);
  if (code == CMD_SESSION_LIST && len >= 13) sub = d[12] ? 1 : 0;
  return (static_cast<std::uint32_t>(code) << 16) | sub;
}

// At most one entry per gateway of the registry is worth keeping.
constexpr std::size_t kConflictsKept = 64;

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
  // A new target, or a write or reset that changes the record: earlier first replies say
  // nothing about the next ones. A request asks anew: its own first reply and conflict go.
  const std::uint8_t* target = d + offsetof(Setup_Header, target);
  static const std::uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (std::memcmp(target, kAll, 6) != 0) {  // a discovery names no target
    if (std::memcmp(a.lastTarget.data(), target, 6) != 0 || code == CMD_SET_CONFIG ||
        code == CMD_FACTORY_RESET)
      a.firstReplies.clear();
    std::memcpy(a.lastTarget.data(), target, 6);
  }
  const std::uint32_t key = replyKey(code, d, static_cast<std::size_t>(len));
  if (code == CMD_SESSION_LIST && len <= 12) {
    a.firstReplies.erase(replyKey(code, nullptr, 0));
    a.firstReplies.erase(replyKey(code, nullptr, 0) | 1);
  } else {
    a.firstReplies.erase(key);
  }
  std::erase_if(a.conflicts, [&](const Asked::Conflict& c) {
    return c.command == code && std::memcmp(c.mac.data(), target, 6) == 0;
  });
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

bool consistentReply(plat::SOCKET s, std::uint8_t code, const std::uint8_t* d, std::size_t len,
                     std::uint32_t from, std::uint32_t knownFrom) {
  std::lock_guard lock(logMutex());
  auto it = log().find(s);
  if (it == log().end() || len < SETUP_HEADER_SIZE) return true;
  Asked& a = it->second;
  const std::uint8_t* mac = d + offsetof(Setup_Header, target);
  bool conflict = from != 0 && knownFrom != 0 && from != knownFrom;
  const std::uint32_t key = replyKey(code, d, len);
  // A table may come in several datagrams, a user page changes with the lease clock and an
  // acknowledgement carries nothing: only where they come from is compared. A byte-identical copy
  // from the same address is no conflict.
  const bool compareBytes = code == CMD_GET_CONFIG || code == CMD_FW_STATUS;
  // A reply too short for its kind is dropped by its filer and proves nothing.
  if ((code == CMD_GET_CONFIG && len < CONFIG_DATAGRAM_SIZE) ||
      (code == CMD_FW_STATUS && len < FW_STATUS_REPLY_MIN))
    return true;
  // Once two devices have answered, a later answer (even an agreeing one) is not trusted either.
  for (const auto& c : a.conflicts)
    if (c.command == code && std::memcmp(c.mac.data(), mac, 6) == 0) return false;
  auto first = a.firstReplies.find(key);
  bool accept = false;
  if (first == a.firstReplies.end()) {
    a.firstReplies[key] = {
        compareBytes ? std::vector<std::uint8_t>(d, d + len) : std::vector<std::uint8_t>{}, from};
    // A first record or status word from another address is still filed (the read completes)
    // with the conflict noted: the front end then writes nothing and trusts no status.
    accept = code == CMD_GET_CONFIG || code == CMD_FW_STATUS;
  } else {
    if (from != 0 && first->second.from != 0 && from != first->second.from) conflict = true;
    if (compareBytes &&
        (first->second.bytes.size() != len || std::memcmp(first->second.bytes.data(), d, len) != 0))
      conflict = true;
  }
  if (!conflict) return true;
  if (a.conflicts.size() < kConflictsKept) {
    Asked::Conflict c;
    std::memcpy(c.mac.data(), mac, 6);
    c.command = code;
    a.conflicts.push_back(c);
  }
  return accept;
}

int conflictFor(plat::SOCKET s, const std::uint8_t* mac) {
  std::lock_guard lock(logMutex());
  auto it = log().find(s);
  if (it == log().end()) return 0;
  for (const auto& c : it->second.conflicts)
    if (std::memcmp(c.mac.data(), mac, 6) == 0) return c.command;
  return 0;
}

void forgetRequests(plat::SOCKET s) {
  std::lock_guard lock(logMutex());
  log().erase(s);
}

}  // namespace vornet::link

namespace {
std::atomic<bool> g_fwStatusConflict{false};
}  // namespace

namespace vornet::link {
void noteFwStatusConflict() { g_fwStatusConflict.store(true); }
}  // namespace vornet::link

bool fwStatusConflicted() { return g_fwStatusConflict.load(); }
void clearFwStatusConflict() { g_fwStatusConflict.store(false); }

int replyConflict(plat::SOCKET s, const device_info* dev, char* text, int size) {
  const int code = dev ? vornet::link::conflictFor(s, dev->protected_info.LAN_node_addr) : 0;
  std::string why;
  if (code != 0) {
    const std::uint8_t* m = dev->protected_info.LAN_node_addr;
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    why = std::string("two devices answer as ") + mac;
  }
  if (text && size > 0) {
    const std::size_t n = std::min(why.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(text, why.data(), n);
    text[n] = '\0';
  }
  return code;
}
