// Runs the built cfgdump program and checks its exit codes, messages and output.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/SampleRecords.h"
#include "tests/support/TempDir.h"

namespace {

// VORNET_BIN names the folder of the program when it is set and not empty; otherwise the build
// folder fixed at compile time is used.
std::string cfgdumpPath() {
  const char* bin = std::getenv("VORNET_BIN");
  return std::string(bin != nullptr && *bin != '\0' ? bin : VORNET_BINARY_DIR "/bin") + "/cfgdump";
}

// An exitCode of -1 means that no normal exit was seen, for instance after a signal. It equals
// none of the expected codes, so such a run fails its check.
struct RunResult {
  int exitCode = -1;
  std::string err;
};

// Paths come from the test's own temp dir; single quotes keep them one word each.
RunResult runCfgdump(const TempDir& dir, const std::string& args) {
  const std::string errFile = dir.file("stderr.log");
  // args goes into the shell command as it stands, so callers must quote their paths, and an empty
  // string runs the program without arguments. Only stderr is redirected to the file.
  const std::string cmd = "'" + cfgdumpPath() + "' " + args + " 2>'" + errFile + "'";
  const int status = std::system(cmd.c_str());
  RunResult r;
  // system() returns a wait status, not the exit code, so the code has to be extracted, and only
  // after a normal exit.
  if (status != -1 && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.err = readFile(errFile);
  return r;
}

// Makes one shell word of s, which must not contain a single quote itself.
std::string q(const std::string& s) { return "'" + s + "'"; }

// Passes the length explicitly, because a record may contain zero bytes that would end a C string
// early.
std::string bytesOf(const RecordBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

class CfgdumpTool : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.ok());
    // Without this check a program that was not built would show up only as the shell's exit code
    // 127.
    ASSERT_TRUE(std::filesystem::exists(cfgdumpPath())) << cfgdumpPath();
  }
  TempDir m_dir;
};

TEST_F(CfgdumpTool, DumpsARecordFile) {
  const std::string rec = m_dir.file("rich.bin");
  const std::string out = m_dir.file("rich.txt");
  writeFile(rec, bytesOf(richRecordBytes()));
  const RunResult r = runCfgdump(m_dir, q(rec) + " " + q(out));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(out),
            readFile(std::string(VORNET_SOURCE_DIR) + "/tests/config/golden/rich.txt"));
}

TEST_F(CfgdumpTool, FailuresExitNonZeroWithAMessage) {
  const std::string good = m_dir.file("good.bin");
  // A zeroed record of the right size, so the cases that use it fail because of their arguments or
  // output and not because of the record.
  writeFile(good, bytesOf(RecordBytes{}));
  const std::string shortRec = m_dir.file("short.bin");
  writeFile(shortRec, std::string(507, '\0'));
  const std::string longRec = m_dir.file("long.bin");
  writeFile(longRec, std::string(509, '\0'));
  const std::string empty = m_dir.file("empty.bin");
  writeFile(empty, "");
  const std::string out = m_dir.file("out.txt");

  struct Case {
    const char* name;
    std::string args;
    int exitCode;
    const char* message;  // part of the stderr text
  };
  // The exit code tells the stage that failed: 2 for the argument count, 3 for a record that
  // cannot be opened or read, 4 for a wrong size and 1 for the output.
  const Case cases[] = {
      {"no arguments", "", 2, "usage: cfgdump RECORD OUT"},
      {"one argument", q(good), 2, "usage: cfgdump RECORD OUT"},
      {"three arguments", q(good) + " " + q(out) + " x", 2, "usage: cfgdump RECORD OUT"},
      {"missing record", q(m_dir.file("nope.bin")) + " " + q(out), 3, "cannot open record"},
      {"record is a directory", q(m_dir.path().string()) + " " + q(out), 3, "cannot read record"},
      {"507 bytes", q(shortRec) + " " + q(out), 4, "507 bytes, expected 508"},
      {"509 bytes", q(longRec) + " " + q(out), 4, "more than 508 bytes, expected 508"},
      {"empty record", q(empty) + " " + q(out), 4, "0 bytes, expected 508"},
      {"output in a missing directory", q(good) + " " + q(m_dir.file("no/out.txt")), 1,
       "cannot open"},
      {"output is not a regular file", q(good) + " /dev/full", 1,
       "cannot open /dev/full for writing"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Not every system has this device, so its case is skipped where it is absent.
    if (tc.args.find("/dev/full") != std::string::npos && !std::filesystem::exists("/dev/full")) {
      continue;
    }
    const RunResult r = runCfgdump(m_dir, tc.args);
    EXPECT_EQ(r.exitCode, tc.exitCode) << r.err;
    EXPECT_NE(r.err.find(tc.message), std::string::npos) << r.err;
    // The cases share this output path and none of them may succeed, so the file must be absent
    // after each run.
    EXPECT_FALSE(std::filesystem::exists(out)) << "no dump may be written";
  }
  // The case with the missing output folder must not have created that folder.
  EXPECT_FALSE(std::filesystem::exists(m_dir.path() / "no"));
}

}  // namespace
