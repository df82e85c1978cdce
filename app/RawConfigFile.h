#pragma once
// The raw copy of the configuration buffer that Read Configure from File writes.
#include <string>

// Writes the 508 bytes of devCfg_mem to `path` exactly as they are (no line-end translation),
// through writeRecordFile: a complete new file of mode 0600 (the buffer holds passwords) takes
// the name, so a failed write leaves an existing file as it was; a symbolic link or anything
// but a regular file at the path is refused. False when the file could not be written.
bool writeRawConfigFile(const std::string& path);
