// Which record files a restore may trust: this user's or root's, in folders nobody else can
// write, never through a link. Other owners are played by chown to uid 65534 (the tests run as
// root, whose files count as the user's own).
#include "config/FileTrust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/TempDir.h"

namespace {

constexpr uid_t kOther = 65534;

// The file gets exactly the record's size, so a refusal cannot be due to its length. The temporary
// stream is closed at the end of its statement, before the mode is set, and the explicit mode
// makes the result independent of the umask.
void writeRecord(const std::string& path, char fill) {
  std::ofstream(path, std::ios::binary) << std::string(kConfigurationSize, fill);
  ::chmod(path.c_str(), 0600);
}

}  // namespace

TEST(FileTrust, OnlyOwnFilesInFoldersNobodyElseWrites) {
  // Changing a file's owner to another uid takes root, so without it the ownership rows could not
  // be set up.
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another uid needs root";
  // Each row starts from a good file in a good folder, and spoil then changes one thing about it.
  // The rows with modes 01777 and 0777 differ in nothing but the sticky bit, which decides whether
  // a folder open to others is accepted.
  struct Case {
    const char* what;
    std::function<void(const std::string& dir, const std::string& file)> spoil;
    std::string reason;  // empty: trusted
  } cases[] = {
      {"own file, own folder", [](const std::string&, const std::string&) {}, ""},
      {"root-owned sticky folder above is fine",
       [](const std::string& d, const std::string&) { ::chmod(d.c_str(), 01777); }, ""},
      {"file of another user",
       [](const std::string&, const std::string& f) {
         // The -1 leaves the group as it is. A failed ASSERT here returns from the lambda only, so
         // the test body still goes on to its own checks.
         ASSERT_EQ(::chown(f.c_str(), kOther, -1), 0);
       },
       "the file belongs to uid 65534, not to this user"},
      {"folder of another user",
       [](const std::string& d, const std::string&) {
         // The file itself still belongs to this user, so the refusal has to come from checking
         // the folder.
         ASSERT_EQ(::chown(d.c_str(), kOther, -1), 0);
       },
       "belongs to uid 65534, not to this user"},
      {"file writable by others",
       [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0666); },
       "the file is writable by others (mode 0666)"},
      {"file writable by the group",
       [](const std::string&, const std::string& f) { ::chmod(f.c_str(), 0620); },
       "the file is writable by others (mode 0620)"},
      {"folder writable by others",
       [](const std::string& d, const std::string&) { ::chmod(d.c_str(), 0777); },
       "is writable by others (mode 0777)"},
      {"a link in the file's place",
       [](const std::string& d, const std::string& f) {
         // The link points to a record that would pass on its own, so the link is the sole reason
         // for refusal. The old file has to go first, since create_symlink fails on a name that
         // exists.
         writeRecord(d + "/real.cfg", 'R');
         std::filesystem::remove(f);
         std::filesystem::create_symlink(d + "/real.cfg", f);
       },
       "a symbolic link"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row keeps one row's owners and modes out of the next.
    TempDir t;
    ASSERT_TRUE(t.ok());
    const std::string dir = t.file("records");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string file = dir + "/00-50-BA-00-00-01.cfg";
    writeRecord(file, 'A');
    c.spoil(dir, file);
    Configuration rec{};
    std::string why;
    const RecordFileStatus st = filetrust::readTrustedRecordFile(file, rec, &why);
    if (c.reason.empty()) {
      EXPECT_EQ(st, RecordFileStatus::Ok) << why;
      // The 'A' is read from the filler, at the end of the record, so the contents arrived in
      // full.
      EXPECT_EQ(rec.filler[0], 'A');
    } else {
      EXPECT_EQ(st, RecordFileStatus::Untrusted);
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      // rfind with position 0 can match at the start only, which makes this a prefix test: the
      // message must begin with the file's path.
      EXPECT_EQ(why.rfind(file + ": not trusted: ", 0), 0u) << why;
      EXPECT_EQ(rec.filler[0], 0) << "an untrusted record was read";
    }
  }
}

// A relative name is checked in the current folder.
TEST(FileTrust, RelativeNamesAndWrongSizes) {
  TempDir t;
  ASSERT_TRUE(t.ok());
  // The current folder belongs to the whole process, so it is saved here and put back at the end.
  // The checks in between use EXPECT, so a failure there does not skip the way back.
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(::chdir(t.path().c_str()), 0);
  // Three bytes, with a mode that passes the trust check, so that the size is what gets reported.
  std::ofstream("short.cfg", std::ios::binary) << "abc";
  ::chmod("short.cfg", 0600);
  Configuration rec{};
  std::string why;
  EXPECT_EQ(filetrust::readTrustedRecordFile("short.cfg", rec, &why), RecordFileStatus::WrongSize)
      << why;
  // A file that is not there counts as unreadable, not as untrusted.
  EXPECT_EQ(filetrust::readTrustedRecordFile("missing.cfg", rec, &why),
            RecordFileStatus::Unreadable);
  ASSERT_EQ(::chdir(cwd.c_str()), 0);
}
