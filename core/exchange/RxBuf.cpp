/*
 * Copies the lease clock, page request or session table out of the one shared receive buffer, and
 * reaches the firmware status word and its conflict flag through link-layer accessors.
 */
#include "core/exchange/RxBuf.h"

#include <algorithm>
#include <cstring>

#include "link/NetInterfaces.h"
#include "link/StatusWord.h"
#include "link/Vornet_lib.h"

namespace exchange {

std::uint16_t fwStatusWord() { return fwStatusWordRef().load(); }

bool fwStatusConflict() { return fwStatusConflicted(); }

void clearFwStatusWord() {
  fwStatusWordRef().store(0);
  clearFwStatusConflict();
}

std::optional<std::uint32_t> leaseClock() {
  std::uint32_t word;
  // Copied because a byte buffer guarantees no alignment for a 32-bit read; the bytes are not
  // swapped.
  std::memcpy(&word, Glb_RxBuf + RxBufOffset::leaseClock, sizeof word);
  if (word == SETUP_MAGIC) return std::nullopt;
  return word;
}

std::vector<std::uint8_t> pageRequest() {
  // Clamped while still signed: a length of -1 gives an empty vector, where a direct cast would
  // give a huge size.
  const auto len = static_cast<std::size_t>(
      std::clamp<std::int32_t>(Glb_RxLen, 0, static_cast<std::int32_t>(sizeof Glb_RxBuf)));
  return {Glb_RxBuf + RxBufOffset::pageRequest, Glb_RxBuf + RxBufOffset::pageRequest + len};
}

void copySessionTable(std::uint8_t* out, std::size_t n) {
  const std::size_t len = std::min(n, sizeof Glb_RxBuf);
  std::memcpy(out, Glb_RxBuf + RxBufOffset::sessionTable, len);
  if (n > len) std::memset(out + len, 0, n - len);
}

void clearRxBuf() { std::memset(Glb_RxBuf, 0, sizeof Glb_RxBuf); }

}  // namespace exchange
