#include "app/ToolLauncher.h"

#include "platform/Process.h"

std::optional<LaunchMessage> pingResultMessage(unsigned result) {
  switch (result) {
    case plat::EXEC_OUT_OF_RESOURCES:
      return LaunchMessage{"out of memory or resources!", "Memory"};
    case plat::EXEC_FILE_NOT_FOUND:
      return LaunchMessage{"QPing was not found!", "Not Found"};
    case plat::EXEC_PATH_NOT_FOUND:
      return LaunchMessage{"path was not found!", "Not Found"};
    case plat::EXEC_BAD_FORMAT:
      return LaunchMessage{"QPing is not a valid program!", "Invalid"};
    default:
      return std::nullopt;
  }
}

unsigned launchPing(const std::string& address) {
  // An empty value removes a variable inherited from our own environment, so that QPing
  // never prefills an address the operator did not select.
  return plat::winExec("QPing", {{kPingAddressVariable, address}});
}
