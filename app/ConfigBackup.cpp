/*
 * Saves a configuration record before it is overwritten and brings a saved one back, asking the
 * operator wherever a choice is needed. The automatic path falls back to a question when the
 * backup fails, and its result tells the caller whether to go on. The restore path reads into a
 * separate record, merges, checks and compares it, and replaces the caller's record only after
 * confirmation.
 */
#include "app/ConfigBackup.h"

#include <cstring>
#include <optional>
#include <string>

#include "app/RestoreConfirmDlg.h"
#include "config/Backups.h"
#include "config/ConfigFields.h"
#include "config/ConfigValues.h"
#include "config/RecordFile.h"
#include "core/pages/RecordRules.h"
#include "platform/Ui.h"
#include "platform/Window.h"

namespace appbackup {

namespace {

const char kFilter[] = "Configuration Records(*.cfg)|*.cfg||";
const char kRestoreCaption[] = "Restore Configuration";

bool hasCfgSuffix(const std::string& path) {
  // The size test comes first because size() - 4 would wrap for a shorter path and make compare
  // throw. The match is case-sensitive: "a.CFG" does not count and is saved as "a.CFG.cfg".
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".cfg") == 0;
}

}  // namespace

bool askWithoutBackup(plat::HWND owner, const std::string& why, Before before) {
  const std::string text = "The configuration could not be backed up (" + why + "). " +
                           (before == Before::Reset ? "Reset" : "Save") + " without a backup?";
  return plat::messageBox(owner, text, "Back Up Configuration", plat::Icon::Exclamation,
                          plat::Buttons::YesNo) == plat::Answer::Yes;
}

bool saveAutomaticBackup(plat::HWND owner, const Configuration& record, Before before) {
  std::string why;
  // On failure `why` carries the reason into the question, so the operator sees it before
  // deciding.
  if (backups::saveBackup(record, backups::backupRoot(), &why)) return true;
  return askWithoutBackup(owner, why, before);
}

void backUpToFile(plat::HWND owner, const Configuration& record) {
  plat::FileDialogRequest req;
  req.save = true;
  req.owner = owner;
  req.suggestedName = backups::macFolder(record.protected_info.LAN_node_addr) + ".cfg";
  req.filter = kFilter;
  req.defaultExt = "cfg";
  req.overwritePrompt = true;
  std::optional<std::string> path = plat::ui().fileDialog(req);
  if (!path) return;
  // Restore lists *.cfg only: a record saved under another name would be hidden from it.
  if (!hasCfgSuffix(*path)) *path += ".cfg";
  if (writeRecordFile(*path, record))
    plat::messageBox(owner, "Write OK", "Write", plat::Icon::Information);
  else
    plat::messageBox(owner, "Write Fail", "Write", plat::Icon::Stop);
}

bool chooseRestore(plat::HWND owner, Configuration& current) {
  plat::FileDialogRequest req;
  req.owner = owner;
  req.filter = kFilter;
  std::optional<std::string> path = plat::ui().fileDialog(req);
  if (!path) return false;
  Configuration saved{};
  std::string why;
  if (readRecordFile(*path, saved, &why) != RecordFileStatus::Ok) {
    plat::messageBox(owner, why, kRestoreCaption, plat::Icon::Stop);
    return false;
  }
  auto* to = reinterpret_cast<std::uint8_t*>(&saved);
  const auto* from = reinterpret_cast<const std::uint8_t*>(&current);
  // Identity fields are overwritten byte for byte from the current record, so a file taken from
  // another gateway cannot give this one its identity. This has to precede the rule check and the
  // comparison: both then see exactly the record that would be written, and identity fields do not
  // show up as differences.
  for (const ConfigField& f : configFields())
    if (isIdentityField(f)) std::memcpy(to + f.offset, from + f.offset, f.size);
  // The file may hold anything of the right size: the pages' own rules decide first.
  if (const std::optional<rules::Refusal> refused = rules::checkRecord(saved)) {
    std::string text = "The saved configuration cannot be restored: " + refused->text;
    if (!refused->field.empty()) text += "\n(field " + refused->field + ")";
    plat::messageBox(owner, text, kRestoreCaption, plat::Icon::Stop);
    return false;
  }
  const auto fields = differingFields(current, saved);
  if (fields.empty()) {
    plat::messageBox(owner, "The saved configuration is the same as the device's.", kRestoreCaption,
                     plat::Icon::Information);
    return false;
  }
  // An owner that is not a QWidget casts to null, and the dialog then opens without a parent.
  RestoreConfirmDlg confirm(owner ? dynamic_cast<QWidget*>(owner) : nullptr, current, saved,
                            fields);
  if (confirm.exec() != QDialog::Accepted) return false;
  // The only assignment to `current`; a cancel, a refusal or an identical record returns earlier
  // and leaves it as it was.
  current = saved;
  return true;
}

}  // namespace appbackup
