#pragma once
// The gateway's firmware status word: the first u16 of Glb_RxBuf. The library files it on the
// window thread while the upgrade worker polls and clears it on its own thread, so the library
// and the program both reach it through this one atomic view (header-only: no new export).
#include <atomic>
#include <cstdint>

#include "link/Vornet_lib.h"

inline std::atomic_ref<std::uint16_t> fwStatusWordRef() {
  static_assert(alignof(std::uint16_t) <= 8, "Glb_RxBuf is 8-aligned");
  return std::atomic_ref<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(Glb_RxBuf));
}
