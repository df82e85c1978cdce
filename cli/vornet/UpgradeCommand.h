#pragma once
// vornet upgrade IMAGE: the Upgrade Firmware dialog's sequence from the command line.
#include <cstdint>
#include <string>
#include <vector>

namespace vornet {

// Exit statuses of upgrade beyond those of ConfigCommand.h (documented there too).
inline constexpr int kExitNoRequest = 14;       // the gateway never asked for the image
inline constexpr int kExitGatewayError = 15;    // the gateway reported an error status
inline constexpr int kExitTransferFailed = 16;  // the TFTP transfer broke off

int upgradeMain(int argc, char** argv);  // argv[0] = "upgrade"

}  // namespace vornet
