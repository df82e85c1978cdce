#pragma once
// Typed views of what the library leaves in Glb_RxBuf. The buffer has one meaning per window:
// the user-list windows keep the page request for re-sending there (and find the gateway's
// lease clock in its first word when the list has ended), the upgrade dialog the firmware
// status word, the session list the last session table.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/SetupSlots.h"

namespace exchange {

// Byte offsets inside Glb_RxBuf, as the library files them.
namespace RxBufOffset = ::RxBufOffset;

// The firmware status word, read and cleared atomically (the upgrade worker polls it while the
// window thread files replies).
std::uint16_t fwStatusWord();
// True when two devices answered a status poll with different words since the last clear: the
// word then says nothing about the gateway. clearFwStatusWord() clears both.
bool fwStatusConflict();
void clearFwStatusWord();

// The gateway's lease clock once the paging has ended on the gateway's end page; empty while
// the buffer still holds a page request (its first word is the magic).
std::optional<std::uint32_t> leaseClock();

// The datagram kept for re-sending (Glb_RxLen bytes).
std::vector<std::uint8_t> pageRequest();

// Copies the session table the library filed last into out (at most n bytes; the rest of out
// is zeroed).
void copySessionTable(std::uint8_t* out, std::size_t n);

// Zeroes the whole buffer (the session list's opening).
void clearRxBuf();

}  // namespace exchange
