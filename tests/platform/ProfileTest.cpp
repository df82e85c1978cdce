// The profile file against what may lie in its place: links, FIFOs, files of any size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "platform/Profile.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Each test gets a fresh folder and a profile path in it where nothing exists yet, so the test
// decides what lies there. The path is process-wide, hence the reset in TearDown.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.path();
    m_ini = m_dir / "win.ini";
    plat::setProfilePath(m_ini.string());
  }
  void TearDown() override { plat::setProfilePath(""); }
  // Gives an empty string for a missing file as well as for an empty one.
  static std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The unnamed stream is closed at the end of the statement, so the text is on file before the
  // next call reads it.
  static void put(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  }

  TempDir m_tmp{"vornet-profile"};
  fs::path m_dir, m_ini;
};

TEST_F(ProfileFile, ALinkPlantedAtTheTemporaryFileIsNotWrittenThrough) {
  const fs::path victim = m_dir / "victim";
  put(victim, "precious\n");
  fs::create_symlink(victim, m_dir / "win.ini.tmp");
  ASSERT_TRUE(plat::writeProfileString("ostra_tl3300", "top", "5"));
  EXPECT_EQ(contents(victim), "precious\n");
  EXPECT_FALSE(fs::is_symlink(m_ini));
  EXPECT_EQ(contents(m_ini), "[ostra_tl3300]\ntop=5\n");
  // symlink_status looks at the name itself, so even a link whose target is gone would count as
  // left behind.
  EXPECT_FALSE(fs::exists(fs::symlink_status(m_dir / "win.ini.tmp")));
}

TEST_F(ProfileFile, AFifoInPlaceOfTheProfileReadsAsEmptyWithoutBlocking) {
  ASSERT_EQ(::mkfifo(m_ini.c_str(), 0600), 0);
  // Opening a FIFO to read normally blocks until a writer comes, so the read runs on its own
  // thread and is given three seconds.
  auto read = std::async(std::launch::async,
                         [] { return plat::getProfileString("ostra_tl3300", "top", "dflt"); });
  if (read.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // Let the blocked open finish, so that the test ends.
    int w = ::open(m_ini.c_str(), O_WRONLY | O_NONBLOCK);
    read.wait();
    // A non-blocking open for writing fails when no reader has the FIFO open.
    if (w >= 0) ::close(w);
    FAIL() << "reading a FIFO as the profile blocked";
  }
  EXPECT_EQ(read.get(), "dflt");
  // Nor is it replaced by a profile of ours.
  EXPECT_FALSE(plat::writeProfileString("ostra_tl3300", "top", "5"));
  EXPECT_EQ(fs::status(m_ini).type(), fs::file_type::fifo);
}

TEST_F(ProfileFile, AProfileAboveTheSizeLimitIsNeitherReadNorReplaced) {
  // The key comes first, so that a reader that takes the whole file would find it.
  std::string big = "[ostra_tl3300]\ntop=77\n;";
  // Padding makes one long comment line: 2097152 bytes, and the newline is one more.
  big.resize(2u << 20, 'x');
  big += "\n";
  put(m_ini, big);
  EXPECT_EQ(plat::getProfileString("ostra_tl3300", "top", "0"), "0");
  EXPECT_TRUE(plat::getProfileSection("ostra_tl3300").empty());
  EXPECT_FALSE(plat::writeProfileString("ostra_tl3300", "left", "1"));
  EXPECT_EQ(contents(m_ini).size(), big.size());

  // Up to the limit it is an ordinary profile.
  big.resize(plat::kProfileMaxBytes - 1);
  // The newline brings the file to exactly kProfileMaxBytes, which must still be accepted.
  big += "\n";
  put(m_ini, big);
  EXPECT_EQ(plat::getProfileString("ostra_tl3300", "top", "0"), "77");
}

TEST_F(ProfileFile, SeveralKeysAreWrittenTogetherOrNotAtAll) {
  put(m_ini, "; mine\n[ostra_tl3300]\nTop=3\n[other]\nx=1\n");
  // The line break in the second key refuses the whole call, so the valid width is not written
  // either.
  EXPECT_FALSE(plat::writeProfileStrings("ostra_tl3300", {{"width", "1"}, {"bad\nkey", "2"}}));
  EXPECT_EQ(contents(m_ini), "; mine\n[ostra_tl3300]\nTop=3\n[other]\nx=1\n");
  ASSERT_TRUE(plat::writeProfileStrings("ostra_tl3300",
                                        {{"width", "402"}, {"height", "325"}, {"top", "9"}}));
  // Top is matched without regard to case and replaced where it stands, taking the caller's
  // spelling. The new keys follow at the end of their section, in the order given, and the comment
  // and the other section stay.
  EXPECT_EQ(contents(m_ini),
            "; mine\n[ostra_tl3300]\ntop=9\nwidth=402\nheight=325\n[other]\nx=1\n");
  const plat::ProfileValues want = {{"top", "9"}, {"width", "402"}, {"height", "325"}};
  EXPECT_EQ(plat::getProfileSection("OSTRA_TL3300"), want);
}

}  // namespace
