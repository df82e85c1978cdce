#pragma once
// Byte helpers: views of memory as byte vectors, patterned records, addresses.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/Configuration.h"

namespace vtest {

inline std::vector<std::uint8_t> bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// A record whose every byte is a recognisable function of its offset, so that a write to the
// wrong place shows.
inline Configuration patternedRecord() {
  Configuration cfg;
  auto* b = reinterpret_cast<std::uint8_t*>(&cfg);
  for (std::size_t i = 0; i < sizeof cfg; ++i) b[i] = static_cast<std::uint8_t>(0x5A ^ i);
  return cfg;
}

// "7E FF E1 88 ..." -> bytes; anything but hex digits (spaces, line breaks) is ignored.
inline std::vector<std::uint8_t> hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  int nibble = -1;
  for (char c : text) {
    int v = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble << 4 | v));
      nibble = -1;
    }
  }
  return out;
}

inline constexpr std::uint32_t ip(int a, int b, int c, int d) {
  return (std::uint32_t(a) << 24) | (std::uint32_t(b) << 16) | (std::uint32_t(c) << 8) |
         std::uint32_t(d);
}

}  // namespace vtest
