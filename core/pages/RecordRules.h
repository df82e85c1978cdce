#pragma once
// The checks the pages make when they are left, applied to a whole record rather than to their
// controls: Local Port, Global Port and Advance (static routes), in the pages' order, with the
// pages' own messages. The table pages (Virtual Server, Packet Filter) check a rule as it is
// added, so a record's tables are taken as they are.
#include <optional>

#include "config/Configuration.h"
#include "core/pages/Refusal.h"

namespace rules {

// For a record that `vornet config set` changed: only the pages whose fields changed.
std::optional<Refusal> checkRecordChange(const Configuration& before, const Configuration& after);

// For a record restored from a file: every page. The refusal's `field` names the record field.
std::optional<Refusal> checkRecord(const Configuration& record);

}  // namespace rules
