#pragma once

// Automatic backups of gateway records, taken before every configuration write and every
// factory reset: $XDG_STATE_HOME/vornet/backups/<MAC>/<UTC time>.cfg (XDG_STATE_HOME defaults
// to ~/.local/state), the raw 508 bytes. They hold the gateway's passwords: folders 0700, files
// 0600, no link followed; the last kBackupsKept per gateway are kept. No Qt.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "config/Configuration.h"

namespace backups {

inline constexpr std::size_t kBackupsKept = 20;

// The backups folder for this user; empty when neither XDG_STATE_HOME nor HOME is set.
std::string backupRoot();

// "00-50-BA-00-00-01": a gateway's folder name, from its LAN MAC.
std::string macFolder(const std::uint8_t* lanMac);

// Saves `record` under root/<its LAN MAC>/<now, UTC>.cfg, then removes the oldest backups of
// that gateway beyond kBackupsKept, oldest first in write order; the new one is never removed.
// Returns the new file's path, or empty with `error` set (no existing backup is touched then).
std::optional<std::string> saveBackup(const Configuration& record, const std::string& root,
                                      std::string* error, std::time_t now = std::time(nullptr));

// The backups of one gateway in write order, oldest first (full paths): by modification time,
// the name deciding between equal times. Names alone would let a backup dated by a wrong clock
// sort after every later one.
std::vector<std::string> listBackups(const std::string& root, const std::uint8_t* lanMac);

}  // namespace backups
