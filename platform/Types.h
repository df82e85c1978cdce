#pragma once
// The few window-system numbers that the product's behaviour shows: message numbers, events,
// handles. Our own definitions; they keep the values that the program's peers and texts rely on.
#include <cstdint>

namespace plat {

using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using SOCKET = unsigned int;  // 0 stands for "no socket" throughout the product

class Window;
using HWND = Window*;

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;

// Asynchronous-select events (low word of lParam).
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_CONNECT = 0x10;

constexpr std::uint16_t loWord(LPARAM v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t hiWord(LPARAM v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
constexpr LPARAM makeSelectParam(long event, int error) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(error & 0xFFFF) << 16) |
                             static_cast<std::uint32_t>(event & 0xFFFF));
}

}  // namespace plat
