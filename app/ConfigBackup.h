#pragma once
// The main view's whole-record commands: the automatic backup before a write, "Back Up
// Configuration…" to a file, and "Restore Configuration…" from one, through the dialogs service.
// The records go through config/Backups and config/RecordFile, as vornet's do.
#include "config/Configuration.h"
#include "platform/Types.h"

namespace appbackup {

// Saves `record` under the backups folder; on failure tells the operator that nothing will be
// written and returns false.
bool saveAutomaticBackup(plat::HWND owner, const Configuration& record);

// Asks for a file and writes the raw record there ("Write OK" / "Write Fail").
void backUpToFile(plat::HWND owner, const Configuration& record);

// Asks for a saved record, shows how it differs from `current` (field names, old and new
// values; passwords masked) and asks to write it. The fields that identify the gateway are kept
// from `current`. True with `current` replaced when the operator confirmed.
bool chooseRestore(plat::HWND owner, Configuration& current);

}  // namespace appbackup
