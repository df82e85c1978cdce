#pragma once
// What `vornet config restore` writes onto a gateway from a saved record, and when it refuses.
// One record restored onto several gateways would give them all one LAN address, name and
// DHCP pool (they would collide on the LAN): those fields are then kept per gateway, and
// --exact, which keeps nothing, needs --force as well.
#include <optional>
#include <string>

#include "config/ConfigFields.h"
#include "config/Configuration.h"

namespace vornet {

struct RestoreMode {
  bool sharedRecord = false;  // one file onto every gateway (FILE with --all)
  bool exact = false;
  bool force = false;
};

// Why the restore cannot go ahead as asked (nothing is sent then), or nothing.
std::optional<std::string> restoreRefusal(const RestoreMode& mode);

// The LAN address, mask, name and DHCP pool: what tells gateways apart on their LAN.
bool isPerGatewayField(const ConfigField& field);

// The record to write onto a gateway whose current record is `target`: `saved`, except the
// identity fields (MAC addresses, check word, user limit, reserved bytes, filler) unless
// exact, and for a shared record also the per-gateway fields, which stay the target's.
Configuration restoredRecord(const Configuration& saved, const Configuration& target,
                             const RestoreMode& mode);

}  // namespace vornet
