#pragma once

// A saved Configuration: the raw 508 bytes, nothing else. The record holds the gateway's
// passwords, so files are written readable by their owner only and never through a link.

#include <string>

#include "config/Configuration.h"

enum class RecordFileStatus {
  Ok,
  Unreadable,  // missing, not a regular file, or a read error
  WrongSize,   // not exactly 508 bytes
  Untrusted,   // someone else's, or writable by others (config/FileTrust)
};

// Reads a record file; on failure `error` (when given) says why in a sentence.
RecordFileStatus readRecordFile(const std::string& path, Configuration& record,
                                std::string* error = nullptr);

// The same from an open file, which it closes; `path` names it in the message.
RecordFileStatus readRecordFd(int fd, const std::string& path, Configuration& record,
                              std::string* error = nullptr);

// Writes the record to `path` with mode 0600: to a new file beside it first, renamed over the
// path once complete, so a failed write never leaves a cut record under the name. A symbolic
// link or anything but a regular file at `path` is refused. False on failure (errno set).
bool writeRecordFile(const std::string& path, const Configuration& record);
