#pragma once

// Text dump of a Configuration record for people: every field with its name, size and value,
// in the order of the record, CR LF line ends. Nothing reads the file back.

#include "config/Configuration.h"

// Writes `record` to `path`, replacing an existing file.
// Returns 1 when written and closed, -2 when the file cannot be opened (nothing is created),
// -3 when writing or closing reports an error (the file may be incomplete).
int DumpConfiguration(Configuration record, const char* path);
