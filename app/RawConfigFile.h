#pragma once
// The raw copy of the configuration buffer that Read Configure from File writes.
#include <string>

// Writes the 508 bytes of devCfg_mem to `path` exactly as they are (no line-end translation),
// replacing the file's content. The buffer holds passwords, so the file is made readable by its
// owner only (0600), also when it existed before; a symbolic link at the path is not followed.
// False when the file could not be opened or written.
bool writeRawConfigFile(const std::string& path);
