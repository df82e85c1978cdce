#pragma once

// Records built byte by byte at the wire offsets, independent of the struct layout.

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "config/Configuration.h"

using RecordBytes = std::array<uint8_t, kConfigurationSize>;

inline void put(RecordBytes& b, std::size_t offset, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) b[offset++] = v;
}
inline void putText(RecordBytes& b, std::size_t offset, std::string_view text) {
  std::memcpy(b.data() + offset, text.data(), text.size());
}
inline void putU16(RecordBytes& b, std::size_t offset, unsigned v) {
  put(b, offset, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

inline Configuration toRecord(const RecordBytes& b) {
  Configuration c;
  std::memcpy(&c, b.data(), sizeof c);
  return c;
}
inline RecordBytes toBytes(const Configuration& c) {
  RecordBytes b;
  std::memcpy(b.data(), &c, sizeof c);
  return b;
}

// Every field non-zero; golden/rich.txt is its dump, written out by hand.
// Full-width texts (alias 20, user password 6, admin password 8, service name 32) are
// followed by non-zero bytes, so a reader that runs past the field shows up.
inline RecordBytes richRecordBytes() {
  RecordBytes b{};
  put(b, 0, {0xEF, 0xBE});                          // chksum 0xbeef
  put(b, 2, {0x02, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E});  // WAN MAC
  put(b, 8, {0x02, 0x0A, 0x1B, 0x2C, 0x3D, 0x4F});  // LAN MAC
  putU16(b, 14, 258);                               // user_limit
  for (int i = 0; i < 15; ++i) b[16 + i] = static_cast<uint8_t>(i + 1);
  b[31] = 255;
  putText(b, 32, "ABCDEFGHIJKLMNOPQRST");  // alias, 20 characters
  putText(b, 52, "secret");                // user password, 6 characters
  putText(b, 58, "admin123");              // admin password, 8 characters
  b[66] = 1;
  put(b, 67, {192, 168, 0, 1});
  put(b, 71, {255, 255, 255, 0});
  b[75] = 0x85;
  put(b, 76, {10, 1, 2, 3});
  put(b, 80, {255, 0, 0, 0});
  putU16(b, 84, 1);
  put(b, 86, {192, 168, 0, 100});
  put(b, 90, {192, 168, 0, 200});
  putU16(b, 94, 1);
  put(b, 96, {10, 0, 0, 254});
  put(b, 100, {8, 8, 8, 8});
  put(b, 104, {8, 8, 4, 4});
  putText(b, 108, "example.net");
  for (int k = 0; k < 6; ++k) {
    const std::size_t e = 144 + 10 * k;
    b[e] = static_cast<uint8_t>(k < 5 ? k + 1 : 5);
    b[e + 1] = static_cast<uint8_t>(k + 1);
    put(b, e + 2, {static_cast<uint8_t>(0x10 + k), 0x20, 0x30, 0x40, 0x50, 0xFF});
    putU16(b, e + 8, 256 * k + 7);
  }
  putText(b, 204, "user@isp.example");
  putText(b, 256, "abcde");
  putU16(b, 292, 300);
  putU16(b, 294, 0x4008);
  for (int k = 0; k < 12; ++k) {
    const std::size_t e = 296 + 12 * k;
    putU16(b, e, 8000 + k);
    putU16(b, e + 2, k + 1);
    putU16(b, e + 4, 80 + k);
    put(b, e + 6, {192, 168, 0, static_cast<uint8_t>(10 + k)});
    putU16(b, e + 10, k % 2 + 1);
  }
  putU16(b, 440, 2323);
  put(b, 442, {172, 16, 0, 0, 255, 255, 0, 0, 192, 168, 0, 254});
  put(b, 454, {10, 20, 0, 0, 255, 255, 255, 128, 192, 168, 0, 253});
  putText(b, 466, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
  put(b, 498, {192, 168, 0, 50});
  put(b, 502, {192, 168, 0, 2});
  b[506] = 8;
  b[507] = 0xAA;
  return b;
}
