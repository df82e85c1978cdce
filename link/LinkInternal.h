#pragma once
// What the library's own parts share and the program never sees.
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "link/Vornet_lib.h"

namespace vornet::link {

// The library's one lock: it serialises the sends through the transmit buffer and every
// registry operation. Never held while a window is touched (timers, posts, message boxes) or
// while the library calls out into the program.
std::mutex& linkMutex();

// Registry operations for callers that already hold linkMutex().
bool lookUpDevListLocked(const device_info& dev);
void addToDevListLocked(const device_info& dev);

// Unpacks one user-list page (len >= 16) into the browse list; caller holds linkMutex().
// Returns -1 (not the awaited page, or malformed: dropped whole), 0 (end of list) or the index
// of the next page.
int unpackUserPageLocked(const std::uint8_t* page, std::size_t len);

// Little-endian helpers for byte buffers.
inline std::uint16_t getLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace vornet::link
