#pragma once

// Whether a record file may be trusted as the source of a configuration write. As ssh treats
// its keys: the file and every folder above it must belong to this user (the effective uid) or
// to root, and none may be writable by anyone else, so that no other local user can have put
// the record there or replaced it. A folder writable by others is accepted only with its
// sticky bit set (as /tmp), where nobody can replace another's file. No Qt.

#include <optional>
#include <string>

#include "config/Configuration.h"
#include "config/RecordFile.h"

namespace filetrust {

// Why the folder `dir` (and those above it) cannot be trusted, or nothing when it can.
std::optional<std::string> untrustedFolder(const std::string& dir);

// Reads a record as readRecordFile() does, from a regular file (never through a link) that
// passes the checks above; Untrusted with `error` saying why otherwise.
RecordFileStatus readTrustedRecordFile(const std::string& path, Configuration& record,
                                       std::string* error = nullptr);

}  // namespace filetrust
