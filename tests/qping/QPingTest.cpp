// QPing: the address it opens with, the addresses it refuses, ping's lines as they arrive and
// Stop. A fake ping placed first on PATH stands in for the system's, so nothing is pinged.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Process.h"
#include "qping/PingAddress.h"
#include "qping/QPingWindow.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/QtEnvironment.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own, first on PATH while the test runs.
class QPingTest : public ::testing::Test {
 protected:
  // The old PATH is copied into a string before setenv, which may invalidate the pointer getenv
  // returned. The test folder goes in front, so its ping is found before the system's.
  void SetUp() override {
    m_dir = m_tmp.path();
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    setenv("PATH", (m_dir.string() + ":" + m_savedPath).c_str(), 1);
  }
  // Runs after a fatal assertion too, so a failed test does not leave its folder on the next one's
  // PATH.
  void TearDown() override { setenv("PATH", m_savedPath.c_str(), 1); }
  // The temporary stream closes at the end of its statement, so the script is complete on disk
  // before it is made executable and started.
  void writeScript(const std::string& name, const std::string& body) {
    std::ofstream(m_dir / name) << "#!/bin/sh\n" << body;
    fs::permissions(m_dir / name, fs::perms::owner_all);
  }
  // Prints its arguments, then a line every 100 ms for at most 10 s; on SIGINT a summary. A
  // ping that ran its course leaves ping.ended.
  void writeFakePing() {
    // $0 is the script's own path, which puts the marker beside it in m_dir. The shell runs the
    // INT trap once the current sleep is over, so the summary follows the signal within about 0.1
    // s.
    writeScript("ping",
                "trap 'echo \"--- summary\"; exit 0' INT\n"
                "echo \"ARGS $*\"\n"
                "i=0\n"
                "while [ $i -lt 100 ]; do echo \"reply $i\"; i=$((i+1)); sleep 0.1; done\n"
                "touch \"$0.ended\"\n");
  }
  bool pingEnded() const { return fs::exists(m_dir / "ping.ended"); }
  TempDir m_tmp{"qping-test"};
  fs::path m_dir;
  std::string m_savedPath;
};

// Splitting an empty text still gives one empty string, so first() and last() have an element even
// before any output.
QStringList lines(const QPingWindow& w) { return w.output()->toPlainText().split('\n'); }

TEST_F(QPingTest, OpensWithTheArgumentElseTheVariableSetupPasses) {
  // The spaces around the value show that it is trimmed. The argument wins over the variable, and
  // with neither the address is empty.
  setenv("QPING_ADDRESS", " 192.168.7.1 ", 1);
  EXPECT_EQ(initialAddress({}), "192.168.7.1");
  EXPECT_EQ(initialAddress({"10.0.0.9"}), "10.0.0.9");
  unsetenv("QPING_ADDRESS");
  EXPECT_EQ(initialAddress({}), "");

  QPingWindow w(initialAddress({"10.0.0.9"}));
  EXPECT_EQ(w.addressEdit()->text(), "10.0.0.9");
  EXPECT_EQ(w.windowTitle(), "QPing");
  EXPECT_TRUE(w.startButton()->isEnabled());
  EXPECT_FALSE(w.stopButton()->isEnabled());
}

TEST_F(QPingTest, RefusesWhatIsNoAddressAndStartsNothing) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"127.0.0.1", true},  {"192.168.1.254", true}, {"gateway", true},    {"gw-1.lan", true},
      {"", false},          {"1.2.3", false},        {"1.2.3.256", false}, {"1.2.3.4.5", false},
      {"-c1", false},       {"-f", false},           {"a b", false},       {"host;reboot", false},
      {"$(reboot)", false}, {"gw-.lan", false},      {"a..b", false},      {"127.0.0.1 -f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPingableAddress(c.text), c.ok) << c.text;

  // This script does nothing but leave a marker, so any start at all can be seen.
  writeScript("ping", "touch \"$0.ran\"\n");
  QPingWindow w("-f 127.0.0.1");
  EXPECT_FALSE(w.start());
  EXPECT_FALSE(w.running());
  EXPECT_TRUE(w.status()->text().startsWith("Not a valid address"))
      << w.status()->text().toStdString();
  // The condition never holds, so this waits the full 200 ms and gives a process started by
  // mistake time to leave its marker.
  vtest::pumpQtUntil([] { return false; }, 200);
  EXPECT_FALSE(fs::exists(m_dir / "ping.ran"));
}

TEST_F(QPingTest, ShowsPingLinesAsTheyComeAndStopEndsIt) {
  writeFakePing();
  QPingWindow w("127.0.0.1");
  w.show();
  ASSERT_TRUE(w.start());
  EXPECT_FALSE(w.startButton()->isEnabled());
  EXPECT_TRUE(w.stopButton()->isEnabled());
  EXPECT_TRUE(w.addressEdit()->isReadOnly());

  // Live: three replies shown while ping still runs (it would run for 10 s).
  ASSERT_TRUE(vtest::pumpQtUntil([&] { return lines(w).size() >= 4; }, 5000));
  EXPECT_TRUE(w.running());
  QStringList got = lines(w);
  EXPECT_EQ(got[0], "ARGS -n 127.0.0.1");  // one argument each, no shell in between
  EXPECT_EQ(got[1], "reply 0");
  EXPECT_EQ(got[2], "reply 1");

  // click() runs the connected slot before it returns, so the checks below see the finished stop
  // without another turn of the loop.
  w.stopButton()->click();
  EXPECT_FALSE(w.running());
  EXPECT_FALSE(pingEnded()) << "Stop waited for ping to end by itself";
  EXPECT_EQ(w.status()->text(), "Stopped.");
  // The summary is printed by the script's INT trap. Its presence shows that Stop interrupts ping
  // first and still collects the last output.
  EXPECT_EQ(lines(w).last(), "--- summary");
  EXPECT_TRUE(w.startButton()->isEnabled());
  EXPECT_FALSE(w.stopButton()->isEnabled());

  // And it can start again.
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(vtest::pumpQtUntil([&] { return lines(w).size() >= 2; }, 5000));
  EXPECT_EQ(lines(w)[0], "ARGS -n 127.0.0.1");
  w.stop();
  EXPECT_FALSE(w.running());
}

TEST_F(QPingTest, StopEndsAPingThatIgnoresCtrlC) {
  // An ignored SIGINT is also inherited by each sleep, so interrupting has no effect here and
  // stop() needs a stronger means to end the process.
  writeScript("ping",
              "trap '' INT\necho started\ni=0\n"
              "while [ $i -lt 100 ]; do i=$((i+1)); sleep 0.1; done\n"
              "touch \"$0.ended\"\n");
  QPingWindow w("127.0.0.1");
  ASSERT_TRUE(w.start());
  // "started" is printed after the trap is set. Stopping earlier could hit the script while SIGINT
  // still ends it, and the test would prove nothing.
  ASSERT_TRUE(vtest::pumpQtUntil([&] { return lines(w).first() == "started"; }, 5000));
  w.stop();
  EXPECT_FALSE(w.running());
  EXPECT_FALSE(pingEnded()) << "Stop waited for ping to end by itself";
  EXPECT_EQ(w.status()->text(), "Stopped.");
}

TEST_F(QPingTest, ReportsAPingThatEndsByItselfAndAMissingPing) {
  writeScript("ping", "echo one\nprintf 'two without newline'\nexit 2\n");
  QPingWindow w("gateway");
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(vtest::pumpQtUntil([&] { return !w.running(); }, 5000));
  // The status text may follow the end of the process a little later, so it gets a wait of its
  // own.
  vtest::pumpQtUntil([&] { return w.status()->text().startsWith("ping ended"); }, 2000);
  EXPECT_EQ(w.output()->toPlainText(), "one\ntwo without newline");
  EXPECT_EQ(w.status()->text(), "ping ended (exit code 2).");

  // PATH is cut down to the test folder alone; otherwise the system's ping would be found once the
  // fake one is gone.
  setenv("PATH", m_dir.c_str(), 1);
  fs::remove(m_dir / "ping");
  EXPECT_FALSE(w.start());
  EXPECT_EQ(w.status()->text(), "No ping program was found on the search path.");
}

// setup's Ping command hands the selected gateway over in the environment of QPing alone.
TEST_F(QPingTest, LauncherPassesTheAddressInTheChildsEnvironmentOnly) {
  // Without a colon, ${QPING_ADDRESS-unset} gives "unset" only for a variable that does not exist;
  // an empty one would print "[]". The second case therefore shows that an empty value removes the
  // variable from the child, although the parent holds 10.9.9.9.
  writeScript("fakeqping", "echo \"[${QPING_ADDRESS-unset}]\" > \"$0.env\"\n");
  const std::string prog = (m_dir / "fakeqping").string();
  setenv("QPING_ADDRESS", "10.9.9.9", 1);
  struct Case {
    const char* value;
    const char* seen;
  } cases[] = {{"192.168.0.1", "[192.168.0.1]"}, {"", "[unset]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // A file left by the previous case would end the wait below at once and be read as this case's
    // result.
    fs::remove(m_dir / "fakeqping.env");
    // As with the Windows call WinExec, a result above 31 means that the program was started.
    ASSERT_GT(plat::winExec(prog, {{"QPING_ADDRESS", c.value}}), 31u);
    ASSERT_TRUE(vtest::pumpQtUntil([&] { return fs::exists(m_dir / "fakeqping.env"); }, 5000));
    // The shell creates the file when it opens the redirection, before echo writes to it, so its
    // existence alone does not mean that the line is there.
    vtest::pumpQtUntil([] { return false; }, 100);
    std::string seen;
    std::getline(std::ifstream(m_dir / "fakeqping.env"), seen);
    EXPECT_EQ(seen, c.seen);
  }
  EXPECT_STREQ(std::getenv("QPING_ADDRESS"), "10.9.9.9");
  unsetenv("QPING_ADDRESS");
}

// The launcher looks in setup's own folder first: QPing is built there.
TEST(QPingProgram, IsBuiltBesideSetup) {
  // The variable overrides the directory compiled in, so the same test can check binaries in
  // another place.
  const char* bin = std::getenv("VORNET_BIN");
  const fs::path qping = fs::path(bin ? bin : VORNET_BINARY_DIR "/bin") / "QPing";
  ASSERT_TRUE(fs::exists(qping));
  EXPECT_EQ(::access(qping.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::exists(qping.parent_path() / "setup"));
  std::string out;
  if (FILE* p = ::popen((qping.string() + " --version 2>/dev/null").c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  EXPECT_EQ(out, "QPing 5.20\n");
}

}  // namespace
