#pragma once
// CMD_FW_UPGRADE as the Upgrade Firmware dialog and `vornet upgrade` send it: the header
// addressed to the gateway in ThisDevice_mem, the PC's address (the TFTP server) and the path
// the gateway is to fetch. One builder, so that both speak the same bytes.
#include <cstdint>
#include <string>
#include <vector>

// pcAddrNet in network order; the path without a NUL, as long as the caller allows.
std::vector<std::uint8_t> upgradeRequestBytes(const std::string& path, std::uint32_t pcAddrNet);
