// The LAN user browse list and the unpacking of user-list pages into it.
#include "link/Vornet_lib.h"

#include <cstring>

#include "link/LinkInternal.h"
#include "link/SetupSlots.h"

using namespace vornet::link;

namespace {

struct UserNode {
  UserNode* next = nullptr;
  usrlist entry{};
};

UserNode* g_head = nullptr;
UserNode* g_tail = nullptr;
int g_count = 0;
bool g_incomplete = false;  // the last paging ended on the library's bound

POSITION toPosition(UserNode* n) { return reinterpret_cast<POSITION>(n); }
UserNode* fromPosition(POSITION p) { return reinterpret_cast<UserNode*>(p); }

void appendLocked(UserNode* n) {
  if (g_tail)
    g_tail->next = n;
  else
    g_head = n;
  g_tail = n;
  ++g_count;
}

void fillEntry(usrlist& u, const std::uint8_t* rec) {
  auto nameLen = static_cast<std::int16_t>(getLe16(rec + UserRecord::nameLen));
  if (nameLen >= 0 && nameLen <= static_cast<std::int16_t>(UserRecord::hostNameMax)) {
    std::memcpy(u.hostName, rec + UserRecord::hostName, static_cast<std::size_t>(nameLen));
    u.hostName[nameLen] = '\0';
  } else {
    u.hostName[0] = '\0';
  }
  u.ipAddr = getLe32(rec + UserRecord::ipAddr);
  u.state = getLe16(rec + UserRecord::state);
  u.nameLen = static_cast<std::uint16_t>(nameLen);
  std::memcpy(u.macAddr, rec + UserRecord::macAddr, sizeof u.macAddr);
  u.leaseEnd = getLe32(rec + UserRecord::leaseEnd);
  u.valid = rec[UserRecord::valid];
}

}  // namespace

namespace vornet::link {

int unpackUserPageLocked(const std::uint8_t* page, std::size_t len) {
  std::uint16_t first = getLe16(page + UserPageOffset::first);
  auto count = static_cast<std::int16_t>(getLe16(page + UserPageOffset::count));
  if (first != static_cast<std::uint16_t>(expectUsrNdx)) return -1;  // late or repeated
  if (count == 0) return 0;
  // A page whose records do not all lie inside the datagram is dropped whole; the window's
  // timer asks again.
  if (count < 0 ||
      USER_PAGE_REQUEST_SIZE + USER_RECORD_SIZE * static_cast<std::size_t>(count) > len)
    return -1;
  // A peer that answers every page would page on forever: file up to the bound, then stop.
  const int room = USER_LIST_LIMIT - g_count;
  const int filed = count < room ? count : (room > 0 ? room : 0);
  for (int k = 0; k < filed; ++k) {
    auto* n = new UserNode;
    fillEntry(n->entry, page + USER_PAGE_REQUEST_SIZE + USER_RECORD_SIZE * k);
    appendLocked(n);
  }
  const int next = first + count;
  // Past 32767 the index would wrap in expectUsrNdx and stop advancing.
  if (filed < count || next > INT16_MAX) {
    g_incomplete = true;
    return kPagingAtLimit;
  }
  return next;
}

}  // namespace vornet::link

void Remove_usrBrowseList() {
  std::lock_guard lock(linkMutex());
  for (UserNode* n = g_head; n;) {
    UserNode* next = n->next;
    delete n;
    n = next;
  }
  g_head = g_tail = nullptr;
  g_count = 0;
  g_incomplete = false;
}

int usrBrowseList_IsEmpty() {
  std::lock_guard lock(linkMutex());
  return g_count == 0 ? 1 : 0;
}

POSITION usrBrowseList_HEAD() {
  std::lock_guard lock(linkMutex());
  return toPosition(g_head);
}

usrlist* usrBrowseList_Next(POSITION* pos) {
  std::lock_guard lock(linkMutex());
  UserNode* n = fromPosition(*pos);
  if (!n) return nullptr;
  *pos = toPosition(n->next);
  return &n->entry;
}

int usrBrowseList_Count() {
  std::lock_guard lock(linkMutex());
  return g_count;
}

int usrBrowseList_IsIncomplete() {
  std::lock_guard lock(linkMutex());
  return g_incomplete ? 1 : 0;
}
