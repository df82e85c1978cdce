#pragma once
// Starting the external ping tool and what the operator is told about the result.
#include <optional>
#include <string>

struct LaunchMessage {
  std::string text;
  std::string caption;
};

// QPing reads the address to prefill from this variable; the command line stays "QPing".
inline constexpr char kPingAddressVariable[] = "QPING_ADDRESS";

// The message for a start result of plat::winExec, nothing when there is none to show.
std::optional<LaunchMessage> pingResultMessage(unsigned result);

// Starts "QPing" with `address` (the selected gateway's, empty for none) in its environment;
// returns the plat::winExec result.
unsigned launchPing(const std::string& address);
