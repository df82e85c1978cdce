#pragma once
// Starting the external ping tool and what the operator is told about the result.
#include <optional>
#include <string>

struct LaunchMessage {
  std::string text;
  std::string caption;
};

// The message for a start result of plat::winExec, nothing when there is none to show.
std::optional<LaunchMessage> pingResultMessage(unsigned result);
