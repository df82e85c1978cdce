/*
 * Moves the record between memory and disk as its raw bytes. Both read functions end in
 * readRecordFd, which checks the file type and size and fills the record only after a full read.
 * Writing goes to a temporary file that takes the final name as its last step, and errno is
 * carried past the cleanup for the caller.
 */
#include "config/RecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

RecordFileStatus readRecordFile(const std::string& path, Configuration& record,
                                std::string* error) {
  auto fail = [&](RecordFileStatus s, const std::string& why) {
    if (error) *error = why;
    return s;
  };
  // With O_NONBLOCK a FIFO without a writer opens at once and is then refused as no regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(RecordFileStatus::Unreadable, path + ": " + std::strerror(errno));
  return readRecordFd(fd, path, record, error);
}

RecordFileStatus readRecordFd(int fd, const std::string& path, Configuration& record,
                              std::string* error) {
  auto fail = [&](RecordFileStatus s, const std::string& why) {
    if (error) *error = why;
    return s;
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(RecordFileStatus::Unreadable, path + ": not a regular file");
  }
  // One byte more than a record, so that a longer file is told apart from a record.
  unsigned char buf[kConfigurationSize + 1];
  std::size_t n = 0;
  // read may return less than asked, so it repeats until end of file or until the spare byte is
  // filled.
  while (n < sizeof buf) {
    ssize_t r = ::read(fd, buf + n, sizeof buf - n);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      ::close(fd);
      return fail(RecordFileStatus::Unreadable, path + ": " + std::strerror(err));
    }
    if (r == 0) break;
    n += static_cast<std::size_t>(r);
  }
  ::close(fd);
  // A 100-byte file is reported as 100 bytes, a longer one as more than 508, since reading stops
  // at 509.
  if (n != kConfigurationSize)
    return fail(
        RecordFileStatus::WrongSize,
        path + " is not a configuration record: " + (n > kConfigurationSize ? "more than " : "") +
            std::to_string(n > kConfigurationSize ? kConfigurationSize : n) + " bytes, expected " +
            std::to_string(kConfigurationSize));
  std::memcpy(&record, buf, kConfigurationSize);
  return RecordFileStatus::Ok;
}

bool writeRecordFile(const std::string& path, const Configuration& record) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  // In the same folder, so that rename stays within one file system and replaces the name in one
  // step.
  std::string tmp = path + ".XXXXXX";
  int fd = ::mkstemp(tmp.data());  // mode 0600, O_EXCL: never an existing file or link
  if (fd < 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(&record);
  std::size_t done = 0;
  bool ok = true;
  while (done < kConfigurationSize) {
    ssize_t n = ::write(fd, p + done, kConfigurationSize - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Kept from a failed write, as close and unlink may change errno.
  int err = errno;
  // Contents are flushed to disk before the name points to them.
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    err = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = err;
  }
  return ok;
}
