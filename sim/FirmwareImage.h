#pragma once

// The firmware image format that gatewayd accepts (see docs/protocol.md):
//
//   offset size  field
//   0      4     magic "VNFW"
//   4      2     product id, u16 little-endian (0x0410 for the GX-410)
//   6      1     firmware major number
//   7      1     firmware minor number
//   8      4     payload length, u32 little-endian
//   12     4     CRC-32 (IEEE 802.3, as zlib) of the payload, u32 little-endian
//   16     4     unpacker index marker "NDX1"
//   20     12    reserved, zero
//   32     n     payload
//
// The checks run in this order and map onto the gateway's status codes.

#include <cstdint>
#include <string>
#include <vector>

namespace fwimage {

inline constexpr std::size_t kHeaderSize = 32;
inline constexpr uint16_t kDefaultProductId = 0x0410;

// Gateway status codes for the outcome of a check (0 = image good).
inline constexpr uint16_t kStatusOk = 0;
inline constexpr uint16_t kStatusMemoryNotEnough = 130;  // "Memory not enough"
inline constexpr uint16_t kStatusBadFileFormat = 135;    // "Bad firmware file format"
inline constexpr uint16_t kStatusBadImageFormat = 148;   // "Bad Image Format"
inline constexpr uint16_t kStatusMissingNdx = 149;       // "Missing NDX structure of Unzipper"
inline constexpr uint16_t kStatusBadProductId = 150;     // "Bad Product ID"
inline constexpr uint16_t kStatusBadChecksum = 151;      // "Error Checksum"

enum class Defect { None, Magic, Product, Checksum, Length, NoIndex };

struct BuildParams {
  uint16_t productId = kDefaultProductId;
  uint8_t major = 1;
  uint8_t minor = 0;
  std::size_t totalSize = 1024;  // whole file; below kHeaderSize the file is cut short
  Defect defect = Defect::None;
};

struct CheckResult {
  uint16_t status = kStatusBadImageFormat;
  uint8_t major = 0;
  uint8_t minor = 0;
};

uint32_t crc32(const uint8_t* data, std::size_t n);

// A deterministic image of exactly params.totalSize bytes with the requested defect.
std::vector<uint8_t> build(const BuildParams& params);

// Checks an image received by TFTP against the gateway's product id and flash size.
CheckResult check(const std::vector<uint8_t>& image, uint16_t productId, std::size_t maxSize);

// "2.05" -> 2, 5. False when the text is not MAJOR.MINOR with numbers below 256.
bool parseVersion(const std::string& text, uint8_t* major, uint8_t* minor);

}  // namespace fwimage
