// cfgdump RECORD OUT: reads a 508-byte Configuration record and writes its text dump to OUT.
// Exit codes: 0 written, 1 dump failed, 2 usage, 3 record missing or unreadable,
// 4 record not 508 bytes long.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/ConfigDump.h"
#include "config/Configuration.h"

namespace {

enum Exit { kOk = 0, kDumpFailed = 1, kUsage = 2, kUnreadable = 3, kWrongSize = 4 };

// The manual page is made from this text (help2man), so it lists everything cfgdump does.
const char kHelp[] = R"(Usage: cfgdump RECORD OUT
Reads a saved 508-byte Configuration record (e.g. one that vornet config get -o wrote) and
writes its text dump, one setting per line, to OUT.

  -h, --help      show this text and exit
  --version       show the version and exit

Exit status:
  0   the dump was written
  1   the dump could not be written
  2   wrong command line
  3   the record is missing or unreadable
  4   the record is not 508 bytes long
)";

int readRecord(const char* path, Configuration& record) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    std::fprintf(stderr, "cfgdump: cannot open record %s: %s\n", path, std::strerror(errno));
    return kUnreadable;
  }
  // One byte more than a record, so that a longer file is told apart from a record.
  unsigned char buf[kConfigurationSize + 1];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  const bool readFailed = std::ferror(f) != 0;
  const int readErr = errno;
  std::fclose(f);
  if (readFailed) {
    std::fprintf(stderr, "cfgdump: cannot read record %s: %s\n", path,
                 std::strerror(readErr != 0 ? readErr : EIO));
    return kUnreadable;
  }
  if (n != kConfigurationSize) {
    std::fprintf(stderr, "cfgdump: %s is not a configuration record: %s%zu bytes, expected %zu\n",
                 path, n > kConfigurationSize ? "more than " : "",
                 n > kConfigurationSize ? kConfigurationSize : n, kConfigurationSize);
    return kWrongSize;
  }
  std::memcpy(&record, buf, kConfigurationSize);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kHelp, stdout);
    return kOk;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("cfgdump %s\n", VORNET_VERSION);
    return kOk;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: cfgdump RECORD OUT (see cfgdump --help)\n");
    return kUsage;
  }
  Configuration record{};
  if (int rc = readRecord(argv[1], record); rc != kOk) return rc;
  errno = 0;
  const int result = DumpConfiguration(record, argv[2]);
  if (result == -2) {
    std::fprintf(stderr, "cfgdump: cannot open %s for writing: %s\n", argv[2],
                 std::strerror(errno != 0 ? errno : EIO));
    return kDumpFailed;
  }
  if (result != 1) {
    std::fprintf(stderr, "cfgdump: writing %s failed: %s\n", argv[2],
                 std::strerror(errno != 0 ? errno : EIO));
    return kDumpFailed;
  }
  return kOk;
}
