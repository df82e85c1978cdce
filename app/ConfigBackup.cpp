#include "app/ConfigBackup.h"

#include <cstring>
#include <optional>
#include <string>

#include "config/Backups.h"
#include "config/ConfigFields.h"
#include "config/ConfigValues.h"
#include "config/RecordFile.h"
#include "platform/Ui.h"

namespace appbackup {

namespace {

const char kFilter[] = "Configuration Records(*.cfg)|*.cfg||";
const char kRestoreCaption[] = "Restore Configuration";

}  // namespace

bool saveAutomaticBackup(plat::HWND owner, const Configuration& record) {
  std::string why;
  if (backups::saveBackup(record, backups::backupRoot(), &why)) return true;
  plat::messageBox(
      owner,
      "The configuration could not be backed up (" + why + "). Nothing was written to the device.",
      "Back Up Configuration", plat::Icon::Stop);
  return false;
}

void backUpToFile(plat::HWND owner, const Configuration& record) {
  plat::FileDialogRequest req;
  req.save = true;
  req.owner = owner;
  req.suggestedName = backups::macFolder(record.protected_info.LAN_node_addr) + ".cfg";
  req.filter = kFilter;
  req.overwritePrompt = true;
  std::optional<std::string> path = plat::ui().fileDialog(req);
  if (!path) return;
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
  for (const ConfigField& f : configFields())
    if (isIdentityField(f)) std::memcpy(to + f.offset, from + f.offset, f.size);
  const auto fields = differingFields(current, saved);
  if (fields.empty()) {
    plat::messageBox(owner, "The saved configuration is the same as the device's.", kRestoreCaption,
                     plat::Icon::Information);
    return false;
  }
  std::string text = "These settings will change:\n";
  for (const ConfigField* f : fields)
    text += "\n" + f->name + ": " + formatConfigValue(*f, current, false) + " -> " +
            formatConfigValue(*f, saved, false);
  text += "\n\nWrite them to the device?";
  if (plat::messageBox(owner, text, kRestoreCaption, plat::Icon::Exclamation,
                       plat::Buttons::OkCancel) != plat::Answer::Ok)
    return false;
  current = saved;
  return true;
}

}  // namespace appbackup
