/*
 * Reads a record only after ownership and write permissions have been checked on the resolved
 * folder chain and then on the opened file itself. Each check gives back a reason for refusal, or
 * nothing when it passes, and the first reason found ends the work. The file is examined through
 * its descriptor, so the inode that was checked is the one whose bytes readRecordFd then reads.
 */
#include "config/FileTrust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace filetrust {

namespace {

std::string modeText(mode_t m) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m & 07777));
  return buf;
}

// Why one file or folder, already stat'ed, cannot be trusted.
std::optional<std::string> untrustedEntry(const std::string& what, const struct stat& st) {
  const uid_t me = ::geteuid();
  if (st.st_uid != me && st.st_uid != 0)
    return what + " belongs to uid " + std::to_string(st.st_uid) + ", not to this user";
  const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // The sticky bit excuses folders only: a folder with mode 1777 passes, one with 0777 or a file
  // with 0664 does not.
  if (othersWrite && !(S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)))
    return what + " is writable by others (mode " + modeText(st.st_mode) + ")";
  return std::nullopt;
}

}  // namespace

std::optional<std::string> untrustedFolder(const std::string& dir) {
  char resolved[PATH_MAX];
  if (!::realpath(dir.c_str(), resolved)) return dir + ": " + std::strerror(errno);
  // Every folder from the root down, on the resolved path: a link on the way is followed to
  // the folder it names, and that folder is the one checked.
  const std::string path = resolved;
  std::vector<std::string> folders{"/"};
  // Searching from 1 skips the root, already listed: /home/a/b adds /home and /home/a here, and
  // the full path below.
  for (std::size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1))
    folders.push_back(path.substr(0, p));
  if (path.size() > 1) folders.push_back(path);
  for (const std::string& f : folders) {
    struct stat st {};
    if (::lstat(f.c_str(), &st) != 0) return f + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return f + " is not a folder";
    if (auto why = untrustedEntry("the folder " + f, st)) return why;
  }
  return std::nullopt;
}

RecordFileStatus readTrustedRecordFile(const std::string& path, Configuration& record,
                                       std::string* error) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = path + ": not trusted: " + why;
    return RecordFileStatus::Untrusted;
  };
  const std::size_t slash = path.rfind('/');
  // "rec" gives ".", "/rec" gives "/", "/a/rec" gives "/a".
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : path.substr(0, slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (auto why = untrustedFolder(dir)) return refuse(*why);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    if (error) *error = path + ": " + std::strerror(errno);
    return RecordFileStatus::Unreadable;
  }
  // O_NOFOLLOW makes a link as last component fail with ELOOP; O_NONBLOCK keeps the open from
  // waiting on a FIFO with no writer.
  int fd = ::openat(dfd, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Saved before close can overwrite it.
  const int openErr = errno;
  ::close(dfd);
  if (fd < 0) {
    if (openErr == ELOOP) return refuse("a symbolic link");
    if (error) *error = path + ": " + std::strerror(openErr);
    return RecordFileStatus::Unreadable;
  }
  struct stat st {};
  // What is not a regular file passes on to readRecordFd, which refuses it as Unreadable.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    if (auto why = untrustedEntry("the file", st)) {
      ::close(fd);
      return refuse(*why);
    }
  return readRecordFd(fd, path, record, error);  // closes fd
}

}  // namespace filetrust
