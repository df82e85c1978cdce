#pragma once
// Numbers that the library and a window that owns a setup socket share: the slots of the
// window's cmdState array that replies mark, and the byte offsets of the reply payloads and of
// what the library leaves in Glb_RxBuf. The library files by them; core/exchange gives them to
// the front ends under its own names.
#include <cstddef>
#include <cstdint>

// Slots of cmdState (CMD_STATE_SLOTS long): positive = re-sends left, 0 = given up,
// -1 = answered.
inline constexpr int CMD_SLOT_USER_PAGE = 0;  // the main view uses it for discovery rounds
inline constexpr int CMD_SLOT_GET_CONFIG = 1;
inline constexpr int CMD_SLOT_SET_CONFIG = 2;
inline constexpr int CMD_SLOT_RESERVED_8 = 3;  // marked by a reply to CMD_RESERVED_8
inline constexpr int CMD_SLOT_FACTORY_RESET = 4;
inline constexpr std::int32_t CMD_STATE_ANSWERED = -1;
inline constexpr std::int32_t CMD_STATE_GAVE_UP = 0;
inline constexpr std::int32_t USER_PAGE_RETRIES = 3;  // re-sends of an unanswered user page

// A request code that nothing sends; a reply to it still marks its slot.
inline constexpr std::uint8_t CMD_RESERVED_8 = 8;

// A user-list page, request and reply: the header, then these.
namespace UserPageOffset {
inline constexpr std::size_t first = 12;  // u16 index of the page's first record
inline constexpr std::size_t count = 14;  // u16 records in the page; 0 on the end page
}  // namespace UserPageOffset

// A CMD_FW_STATUS reply.
namespace FwStatusOffset {
inline constexpr std::size_t status = 12;  // u16 status word
}  // namespace FwStatusOffset

// A CMD_SESSION_LIST request.
namespace SessionRequestOffset {
inline constexpr std::size_t kind = 12;  // 1 = TCP, 0 = UDP; any non-zero value counts as TCP
}  // namespace SessionRequestOffset

// A CMD_SESSION_LIST reply.
namespace SessionReplyOffset {
inline constexpr std::size_t kind = 12;     // 1 = TCP, 0 = UDP, as asked
inline constexpr std::size_t length = 13;   // L
inline constexpr std::size_t table = 16;    // what Glb_RxBuf keeps: total, n, entries
inline constexpr std::size_t total = 16;    // u16 sessions of that kind in the whole table
inline constexpr std::size_t entries = 18;  // u16 n, entries in this datagram
}  // namespace SessionReplyOffset

// Byte offsets inside Glb_RxBuf.
namespace RxBufOffset {
inline constexpr std::size_t pageRequest = 0;  // the 16-byte user-list page request
inline constexpr std::size_t pageIndex = UserPageOffset::first;  // its u16 first index
inline constexpr std::size_t leaseClock = 0;                     // u32, after the end page
inline constexpr std::size_t statusWord = 0;    // u16, after a CMD_FW_STATUS reply; 0 = none
inline constexpr std::size_t sessionTable = 0;  // a table of Glb_RxLen bytes
}  // namespace RxBufOffset
