/*
 * Lays out the upgrade request: header, PC address at offset 12, path length at 16, path bytes
 * from 18.
 */
#include "core/firmware/UpgradeRequest.h"

#include <cstring>

#include "link/Vornet_lib.h"

std::vector<std::uint8_t> upgradeRequestBytes(const std::string& path, std::uint32_t pcAddrNet) {
  std::vector<std::uint8_t> d(18 + path.size(), 0);
  auto* hdr = reinterpret_cast<Setup_Header*>(d.data());
  Set_Header(hdr, 1);
  hdr->command = CMD_FW_UPGRADE;
  std::memcpy(&d[12], &pcAddrNet, 4);
  // Low byte first: a 300-byte path gives 0x2C, 0x01.
  d[16] = static_cast<std::uint8_t>(path.size() & 0xFF);
  d[17] = static_cast<std::uint8_t>(path.size() >> 8);
  std::memcpy(&d[18], path.data(), path.size());
  return d;
}
