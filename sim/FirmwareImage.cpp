/*
 * Builds firmware images, intact or with one chosen defect, and checks such images against a
 * product and a size limit. build() and check() share one header layout, numbers low byte first:
 * magic at 0, product id at 4, version at 6 and 7, payload size at 8, payload CRC at 12 and the
 * index mark at 16. A change to an offset must be made in both.
 */
#include "sim/FirmwareImage.h"

#include <cstdlib>
#include <cstring>

namespace fwimage {

namespace {

void putU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void putU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t getU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t getU32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

}  // namespace

uint32_t crc32(const uint8_t* data, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    // 0u - 1u is all ones and 0u - 0u is zero, so the polynomial is applied only when the bit
    // shifted out is 1, without a branch.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<uint8_t> build(const BuildParams& params) {
  // A total below the header size gives an empty payload instead of wrapping round; the whole
  // header is still allocated, so the writes below stay in bounds.
  std::size_t payloadSize = params.totalSize > kHeaderSize ? params.totalSize - kHeaderSize : 0;
  std::vector<uint8_t> img(kHeaderSize + payloadSize, 0);
  // A simple generator keeps images reproducible byte for byte between runs.
  uint32_t x = 0x12345678u ^ static_cast<uint32_t>(payloadSize);
  for (std::size_t i = 0; i < payloadSize; ++i) {
    x = x * 1103515245u + 12345u;
    img[kHeaderSize + i] = static_cast<uint8_t>(x >> 16);
  }
  std::memcpy(img.data(), "VNFW", 4);
  putU16(&img[4], params.productId);
  img[6] = params.major;
  img[7] = params.minor;
  putU32(&img[8], static_cast<uint32_t>(payloadSize));
  putU32(&img[12], crc32(img.data() + kHeaderSize, payloadSize));
  std::memcpy(&img[16], "NDX1", 4);
  // Applied last, over a finished header, so that the other fields stay valid and check() reports
  // the chosen defect.
  switch (params.defect) {
    case Defect::None:
      break;
    case Defect::Magic:
      img[0] = 'X';
      break;
    case Defect::Product:
      putU16(&img[4], static_cast<uint16_t>(params.productId ^ 0xFFFF));
      break;
    case Defect::Checksum:
      img[12] ^= 0x5A;
      break;
    case Defect::Length:
      putU32(&img[8], static_cast<uint32_t>(payloadSize + 1));
      break;
    case Defect::NoIndex:
      std::memset(&img[16], 0, 4);
      break;
  }
  img.resize(params.totalSize);  // a total below the header size cuts the header short
  return img;
}

// The first failed test decides the status, so the order matters when an image has several faults.
// The version is filled in only on success.
CheckResult check(const std::vector<uint8_t>& image, uint16_t productId, std::size_t maxSize) {
  CheckResult r;
  if (image.size() > maxSize) {
    r.status = kStatusMemoryNotEnough;
    return r;
  }
  if (image.size() < kHeaderSize || std::memcmp(image.data(), "VNFW", 4) != 0) {
    r.status = kStatusBadImageFormat;
    return r;
  }
  if (std::memcmp(&image[16], "NDX1", 4) != 0) {
    r.status = kStatusMissingNdx;
    return r;
  }
  if (getU16(&image[4]) != productId) {
    r.status = kStatusBadProductId;
    return r;
  }
  // The size must match exactly: both a cut image and one with extra bytes at the end fail here.
  if (getU32(&image[8]) != image.size() - kHeaderSize) {
    r.status = kStatusBadFileFormat;
    return r;
  }
  if (getU32(&image[12]) != crc32(image.data() + kHeaderSize, image.size() - kHeaderSize)) {
    r.status = kStatusBadChecksum;
    return r;
  }
  r.status = kStatusOk;
  r.major = image[6];
  r.minor = image[7];
  return r;
}

// Takes exactly two numbers from 0 to 255: "2.10" gives 2 and 10, while "1.2.3" fails because the
// second number stops at a dot. The outputs are untouched on failure.
bool parseVersion(const std::string& text, uint8_t* major, uint8_t* minor) {
  auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size()) return false;
  char* end = nullptr;
  long a = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + dot) return false;
  long b = std::strtol(text.c_str() + dot + 1, &end, 10);
  if (*end != '\0' || a < 0 || a > 255 || b < 0 || b > 255) return false;
  *major = static_cast<uint8_t>(a);
  *minor = static_cast<uint8_t>(b);
  return true;
}

}  // namespace fwimage
