/*
 * Decides from the file type alone whether a path can take output, before anything is written; an
 * empty result means yes, a text is the whole reason.
 */
#include "cli/vornet/OutputFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vornet {

namespace {

const char* kindOf(mode_t m) {
  if (S_ISFIFO(m)) return "a FIFO";
  if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
  if (S_ISDIR(m)) return "a folder";
  if (S_ISSOCK(m)) return "a socket";
  // Reached only from the file check: its lstat sees the link itself, while stat follows it.
  if (S_ISLNK(m)) return "a symbolic link";
  return "not a regular file";
}

}  // namespace

std::optional<std::string> outputRefusal(const std::string& path, bool folder) {
  struct stat st {};
  // A folder may be reached through a link; a file is never written through one.
  const int r = folder ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (r != 0) {
    // Anything but a missing path, such as a denied parent folder, becomes the reason.
    if (errno == ENOENT) return std::nullopt;
    return path + ": " + std::strerror(errno);
  }
  if (folder) {
    if (S_ISDIR(st.st_mode)) return std::nullopt;
    return path + " is " + kindOf(st.st_mode) + ", not a folder";
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return path + " is " + kindOf(st.st_mode) + ", not a regular file";
}

}  // namespace vornet
