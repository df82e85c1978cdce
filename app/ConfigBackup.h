#pragma once
// The main view's whole-record commands: the automatic backup before a write, "Back Up
// Configuration…" to a file, and "Restore Configuration…" from one, through the dialogs service.
// The records go through config/Backups and config/RecordFile, as vornet's do.
#include <string>

#include "config/Configuration.h"
#include "platform/Types.h"

namespace appbackup {

// What an automatic backup comes before; it words the question when none can be saved.
enum class Before { Save, Reset };

// The status text while a factory reset reads the record for its backup, and the reason given
// when that read goes unanswered.
inline constexpr char kReadingForBackupText[] =
    "Reading the configuration for its backup ... Please wait ...";
inline constexpr char kNoAnswerReason[] = "the device did not answer the configuration read";

// "The configuration could not be backed up (why). Save without a backup?" (or "Reset ..."),
// Yes and No, No the default: true when the operator answered Yes.
bool askWithoutBackup(plat::HWND owner, const std::string& why, Before before);

// Saves `record` under the backups folder; when that fails the operator decides whether to go
// on without one (askWithoutBackup). True: go on.
bool saveAutomaticBackup(plat::HWND owner, const Configuration& record, Before before);

// Asks for a file and writes the raw record there ("Write OK" / "Write Fail").
void backUpToFile(plat::HWND owner, const Configuration& record);

// Asks for a saved record, shows how it differs from `current` (field names, old and new
// values; passwords masked) and asks to write it. The fields that identify the gateway are kept
// from `current`. True with `current` replaced when the operator confirmed.
bool chooseRestore(plat::HWND owner, Configuration& current);

}  // namespace appbackup
