#pragma once

// Text dump of a Configuration record for people: every field with its name, size and value,
// in the order of the record, CR LF line ends. Nothing reads the file back.

#include "config/Configuration.h"

// Writes `record` to `path`, replacing an existing regular file, with mode 0600 (the dump holds
// the gateway's settings). A symbolic link, a FIFO, a device or a directory under `path` is
// refused. Returns 1 when written and closed, -2 when the file cannot be opened or is refused
// (nothing is created), -3 when writing or closing reports an error (the file may be
// incomplete).
int DumpConfiguration(Configuration record, const char* path);
