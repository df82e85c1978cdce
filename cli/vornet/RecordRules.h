#pragma once
// The checks a page makes before it lets a value into the record, applied to a record that
// `vornet config set` changed: only the pages whose fields changed are checked, in the pages'
// order, with the pages' own messages.
#include <optional>

#include "config/Configuration.h"
#include "core/pages/Refusal.h"

namespace vornet {

std::optional<rules::Refusal> checkRecordChange(const Configuration& before,
                                                const Configuration& after);

}  // namespace vornet
