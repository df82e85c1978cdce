/*
 * Runs DumpConfiguration on sample records and compares the text it writes, byte for byte, with
 * golden files from the source tree. A return value of 1 means a complete dump, -2 a path that was
 * refused or could not be opened, and -3 a failed write. The first test checks the golden files
 * themselves, since the comparisons rest on their CR LF line ends. Later tests cover the state of
 * the output path: an older file, a link, a FIFO or a device. They write into a temporary folder
 * owned by the fixture.
 */
#include "config/ConfigDump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "tests/support/SampleRecords.h"
#include "tests/support/TempDir.h"

namespace {

std::string golden(const char* name) {
  return readFile(std::string(VORNET_SOURCE_DIR) + "/tests/config/golden/" + name);
}

// Byte-for-byte comparison that names the first differing line when it fails.
testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  // Finds the start of the line in want that holds byte i. The search begins at i - 1, so a line
  // feed at i itself counts as the end of that line. For want "ab\ncd" and i = 4 it finds the line
  // feed at 2, and the excerpt starts at 3 with "cd".
  const std::size_t lineStart = want.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  return testing::AssertionFailure()
         << "first difference at byte " << i << " (sizes " << got.size() << " vs " << want.size()
         << ")\n  got:  [" << got.substr(from, i - from + 40) << "]\n  want: ["
         << want.substr(from, i - from + 40) << "]";
}

class ConfigDumpTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(m_dir.ok()); }
  TempDir m_dir;
};

TEST_F(ConfigDumpTest, GoldenFilesAreIntact) {
  // Guards against a checkout that rewrote the line ends of the golden files.
  for (const char* name : {"zero.txt", "rich.txt"}) {
    SCOPED_TRACE(name);
    const std::string g = golden(name);
    // An empty text would pass the loop below without checking anything.
    ASSERT_FALSE(g.empty());
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (g[i] == '\n') {
        // Testing i > 0 first keeps the look at the previous byte inside the string when the text
        // begins with a line feed.
        ASSERT_TRUE(i > 0 && g[i - 1] == '\r') << "bare LF at " << i;
      }
    }
  }
}

TEST_F(ConfigDumpTest, MatchesHandWrittenDumps) {
  struct Case {
    const char* golden;
    RecordBytes record;
  };
  const Case cases[] = {{"zero.txt", RecordBytes{}}, {"rich.txt", richRecordBytes()}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.golden);
    const std::string out = m_dir.file(tc.golden);
    ASSERT_EQ(DumpConfiguration(toRecord(tc.record), out.c_str()), 1);
    EXPECT_TRUE(sameBytes(readFile(out), golden(tc.golden)));
  }
}

TEST_F(ConfigDumpTest, KeyLinesOfTheRichRecord) {
  const std::string out = m_dir.file("rich.txt");
  ASSERT_EQ(DumpConfiguration(toRecord(richRecordBytes()), out.c_str()), 1);
  const std::string text = readFile(out);
  // rfind with position 0 can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(text.rfind("# Total Size = 508 BYTE\r\nprotected_info ( 32 BYTE) \r\n{\r\n", 0), 0u);
  EXPECT_NE(text.find("= 0xbeef;\r\n \tWAN_node_addr"), std::string::npos);
  // The number has the first octet in its lowest byte: c0, a8, 00, 01 from the low end is
  // 192.168.0.1.
  EXPECT_NE(text.find("\tip_addr (4 BYTE) =0x0100a8c0;\r\n"), std::string::npos);
  EXPECT_NE(text.find("mgmt_flag(2 BYTE)=0x4008\r\n"), std::string::npos);
  // Twenty letters fill the 20-byte field, which leaves no room for a terminating zero, so the
  // dump must stop at the field's size.
  EXPECT_NE(text.find("(20 BYTE)=\"ABCDEFGHIJKLMNOPQRST\"; \r\n"), std::string::npos);
  EXPECT_NE(text.find("\tpassword[36] (36 BYTE) =\"*****\";\r\n"), std::string::npos);
  // No password appears in the clear.
  for (const char* secret : {"secret", "admin123", "abcde"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ConfigDumpTest, ReplacesAnExistingLongerFile) {
  const std::string out = m_dir.file("TLxx_Setting.txt");
  // Longer than the dump, so a tail of x would remain if the old content were not cut off.
  writeFile(out, std::string(20000, 'x'));
  ASSERT_EQ(DumpConfiguration(toRecord(RecordBytes{}), out.c_str()), 1);
  EXPECT_TRUE(sameBytes(readFile(out), golden("zero.txt")));
}

TEST_F(ConfigDumpTest, UnopenablePathReturnsMinus2AndCreatesNothing) {
  const std::filesystem::path missingDir = m_dir.path() / "no-such-dir";
  const std::string inMissing = (missingDir / "out.txt").string();
  // The missing folder must not be created on the way, and a null path further down gets the same
  // -2.
  EXPECT_EQ(DumpConfiguration(toRecord(RecordBytes{}), inMissing.c_str()), -2);
  EXPECT_FALSE(std::filesystem::exists(missingDir));
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));

  // A directory is not a writable file either.
  EXPECT_EQ(DumpConfiguration(toRecord(RecordBytes{}), m_dir.path().c_str()), -2);
  EXPECT_EQ(DumpConfiguration(toRecord(RecordBytes{}), nullptr), -2);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path()));
}

TEST_F(ConfigDumpTest, WriteErrorReturnsMinus3) {
  // A file-size limit below the dump's size fails the write with EFBIG (its signal ignored).
  const std::string out = m_dir.file("TLxx_Setting.txt");
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The default action of SIGXFSZ ends the process. Ignored, it lets the write return an error
  // that DumpConfiguration can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered, because an unprivileged process could not raise the hard limit
  // again.
  small.rlim_cur = 100;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked only after the limit and the handler are restored, since both
  // apply to the whole process and would affect later file writes, such as a test report.
  const int result = DumpConfiguration(toRecord(richRecordBytes()), out.c_str());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(result, -3);
}

TEST_F(ConfigDumpTest, TheDumpIsReadableByItsOwnerOnly) {
  const std::string fresh = m_dir.file("fresh.txt"), old = m_dir.file("old.txt");
  writeFile(old, "x");
  // The old file starts out readable by others, so a dump that kept the mode of an existing file
  // would fail here. chmod sets the mode regardless of the umask.
  ASSERT_EQ(::chmod(old.c_str(), 0644), 0);
  for (const std::string& out : {fresh, old}) {
    SCOPED_TRACE(out);
    ASSERT_EQ(DumpConfiguration(toRecord(RecordBytes{}), out.c_str()), 1);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    // The mask 07777 includes the set-id and sticky bits, so those must be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(sameBytes(readFile(out), golden("zero.txt")));
  }
}

TEST_F(ConfigDumpTest, RefusesWhatIsNotARegularFile) {
  namespace fs = std::filesystem;
  // A link planted under the dump's name: the file it points to stays as it was.
  const std::string victim = m_dir.file("victim"), link = m_dir.file("TLxx_Setting.txt");
  writeFile(victim, "precious");
  fs::create_symlink(victim, link);
  // Both halves matter: the victim keeps its text, and the link is still a link and was not
  // replaced by a new file.
  EXPECT_EQ(DumpConfiguration(toRecord(richRecordBytes()), link.c_str()), -2);
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(link));

  // A FIFO, with and without a reader: refused at once, never blocking.
  const std::string fifo = m_dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // With no reader, an ordinary open for writing would wait here for ever.
  EXPECT_EQ(DumpConfiguration(toRecord(RecordBytes{}), fifo.c_str()), -2);
  // O_NONBLOCK lets the read end open without a writer. Now a writer could open the FIFO
  // successfully, so the refusal has to come from the type of the file.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(DumpConfiguration(toRecord(RecordBytes{}), fifo.c_str()), -2);
  char c;
  // A result of 0 is end of file: no data is waiting and no writer still holds the FIFO open.
  EXPECT_EQ(::read(reader, &c, 1), 0);  // nothing was written into it
  ::close(reader);

  if (fs::exists("/dev/full")) {
    // This device can be opened and fails only when written to, so -2 instead of -3 shows that it
    // is refused before any write.
    EXPECT_EQ(DumpConfiguration(toRecord(RecordBytes{}), "/dev/full"), -2);
  }
}

}  // namespace
