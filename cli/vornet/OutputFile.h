#pragma once
// The output checks of `config get -o`: made before any gateway is asked, so that an output
// that can never take a record (a FIFO, which would block the write, a device, a folder) is
// refused at once instead of after the reads.
#include <optional>
#include <string>

namespace vornet {

// Why `path` cannot receive output, or nothing when it can: a missing path (it is created) or
// a regular file; with `folder`, a missing path or a folder.
std::optional<std::string> outputRefusal(const std::string& path, bool folder);

}  // namespace vornet
