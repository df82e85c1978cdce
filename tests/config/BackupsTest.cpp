// The backups folder: names, owner-only modes, the last 20 kept, links refused, and the record
// files it writes and reads.
#include "config/Backups.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "config/RecordFile.h"
#include "tests/support/TempDir.h"

namespace {

// Makes a zeroed record with two marks. The last MAC byte selects the gateway folder, so 0x0A
// leads to 00-50-BA-00-00-0A, and the tag in filler[0] tells later which save a file came from.
Configuration recordFor(std::uint8_t last, std::uint8_t tag) {
  Configuration c{};
  const std::uint8_t mac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, last};
  std::memcpy(c.protected_info.LAN_node_addr, mac, 6);
  c.filler[0] = tag;
  return c;
}

// lstat looks at the path itself and does not follow a link. A failure gives 0, which matches none
// of the modes expected below.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

}  // namespace

TEST(Backups, SavedUnderTheMacWithOwnerOnlyModes) {
  TempDir t;
  ASSERT_TRUE(t.ok());
  // These nested folders do not exist yet, so saving has to create them, and the mode checks below
  // cover the parent folder vornet too.
  const std::string root = t.file("state/vornet/backups");
  std::string why;
  // 2026-12-18 19:30:05 UTC.
  auto path = backups::saveBackup(recordFor(0x0A, 7), root, &why, 1797622205);
  ASSERT_TRUE(path) << why;
  EXPECT_EQ(*path, root + "/00-50-BA-00-00-0A/20261218T193005Z.000.cfg");
  EXPECT_EQ(modeOf(*path), 0600u);
  EXPECT_EQ(modeOf(root + "/00-50-BA-00-00-0A"), 0700u);
  EXPECT_EQ(modeOf(root), 0700u);
  EXPECT_EQ(modeOf(t.file("state/vornet")), 0700u);
  Configuration back{};
  ASSERT_EQ(readRecordFile(*path, back), RecordFileStatus::Ok);
  EXPECT_EQ(back.filler[0], 7);

  // A second one within the same second sorts after the first.
  auto again = backups::saveBackup(recordFor(0x0A, 8), root, &why, 1797622205);
  ASSERT_TRUE(again);
  // The list is looked up by MAC alone, so the tag 0 given here plays no part.
  auto list = backups::listBackups(root, recordFor(0x0A, 0).protected_info.LAN_node_addr);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], *again);
}

TEST(Backups, KeepsTheLastTwentyPerGateway) {
  TempDir t;
  const std::string root = t.file("b/vornet/backups");
  // Saves are a minute apart and carry the tags 0 to 24. Keeping 20 of the 25 drops tags 0 to 4,
  // so the oldest one left has tag 5 and the newest 24.
  for (int i = 0; i < 25; ++i)
    ASSERT_TRUE(backups::saveBackup(recordFor(1, static_cast<std::uint8_t>(i)), root, nullptr,
                                    1797622205 + i * 60));
  // A different gateway: its backup must neither use up a place among the other's 20 nor be pruned
  // with them.
  ASSERT_TRUE(backups::saveBackup(recordFor(2, 99), root, nullptr, 1797622205));
  auto list = backups::listBackups(root, recordFor(1, 0).protected_info.LAN_node_addr);
  ASSERT_EQ(list.size(), 20u);
  Configuration oldest{}, newest{};
  ASSERT_EQ(readRecordFile(list.front(), oldest), RecordFileStatus::Ok);
  ASSERT_EQ(readRecordFile(list.back(), newest), RecordFileStatus::Ok);
  EXPECT_EQ(oldest.filler[0], 5);
  EXPECT_EQ(newest.filler[0], 24);
  EXPECT_EQ(backups::listBackups(root, recordFor(2, 0).protected_info.LAN_node_addr).size(), 1u);
}

// Backups whose names sort after the new one (written while the clock was wrong, or planted)
// never push the new backup out: the newest by write order are kept, not the last by name.
TEST(Backups, TheBackupJustWrittenIsNeverPruned) {
  TempDir t;
  const std::string root = t.file("w/vornet/backups");
  std::vector<std::string> dated2099;
  // The times start at midnight on 2099-12-31 and go up by one second, so these names sort after
  // that of the 2026 backup saved below.
  for (int i = 0; i < 20; ++i) {
    // 4102444800 is 2100-01-01.
    auto p = backups::saveBackup(recordFor(5, static_cast<std::uint8_t>(i)), root, nullptr,
                                 4102444800 - 86400 + i);
    ASSERT_TRUE(p);
    dated2099.push_back(*p);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later modification time
  std::string why;
  auto fresh = backups::saveBackup(recordFor(5, 99), root, &why, 1797622205);
  ASSERT_TRUE(fresh) << why;
  auto list = backups::listBackups(root, recordFor(5, 0).protected_info.LAN_node_addr);
  // The 21st save removes one file. By name the fresh backup would come first in the list and be
  // the one to go; by write time it is last and dated2099[0] goes, which leaves dated2099[1] in
  // front.
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.back(), *fresh) << "the new backup is not the newest kept";
  EXPECT_EQ(list.front(), dated2099[1]) << "the oldest written is the one that went";
  Configuration c{};
  ASSERT_EQ(readRecordFile(*fresh, c), RecordFileStatus::Ok);
  EXPECT_EQ(c.filler[0], 99);

  // Modification times in the future too: the new backup still stays.
  for (const auto& p : list) {
    // Sets access and modification time to 2100. The next backup is then older than the listed
    // ones both by name and by modification time, so neither order protects it and saveBackup has
    // to spare the file it has just written.
    const timespec times[2] = {{4102444800, 0}, {4102444800, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }
  auto next = backups::saveBackup(recordFor(5, 100), root, &why, 1797622206);
  ASSERT_TRUE(next) << why;
  ASSERT_EQ(readRecordFile(*next, c), RecordFileStatus::Ok);
  EXPECT_EQ(c.filler[0], 100);
  EXPECT_EQ(backups::listBackups(root, recordFor(5, 0).protected_info.LAN_node_addr).size(), 20u);
}

TEST(Backups, APlantedLinkIsRefusedAndNothingIsLost) {
  TempDir t;
  const std::string root = t.file("s/vornet/backups");
  // This save for another gateway creates the root, so that the link can be placed inside it. It
  // also provides the backup that must survive the refusal.
  ASSERT_TRUE(backups::saveBackup(recordFor(3, 1), root, nullptr, 1797622205));
  std::filesystem::create_directory(t.file("elsewhere"));
  // The link points to a real, writable folder. A save that followed it would succeed and leave a
  // file in "elsewhere", which is checked to be empty below.
  std::filesystem::create_directory_symlink(t.file("elsewhere"), root + "/00-50-BA-00-00-04");
  std::string why;
  EXPECT_FALSE(backups::saveBackup(recordFor(4, 1), root, &why, 1797622205));
  EXPECT_NE(why.find("not a folder of this user"), std::string::npos) << why;
  EXPECT_TRUE(std::filesystem::is_empty(t.file("elsewhere")));
  EXPECT_EQ(backups::listBackups(root, recordFor(3, 0).protected_info.LAN_node_addr).size(), 1u);
}

TEST(Backups, RootFollowsXdgStateHome) {
  ::setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(backups::backupRoot(), "/x/state/vornet/backups");
  // A relative XDG_STATE_HOME is not a base folder at all: ignored, HOME's default applies.
  ::setenv("XDG_STATE_HOME", "relative", 1);
  ::setenv("HOME", "/home/op", 1);
  // The answer changes with the environment within one process, so backupRoot must not keep its
  // first result.
  EXPECT_EQ(backups::backupRoot(), "/home/op/.local/state/vornet/backups");
  ::unsetenv("XDG_STATE_HOME");
}

TEST(RecordFile, OnlyExactlyARecordIsRead) {
  TempDir t;
  // Empty, one byte short and one byte long, around the record's 508. Opening with "wb" truncates,
  // so one file name serves for the three sizes.
  for (std::size_t size : {0u, 507u, 509u}) {
    SCOPED_TRACE(size);
    std::FILE* f = std::fopen(t.file("r.cfg").c_str(), "wb");
    std::string bytes(size, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    Configuration c{};
    std::string why;
    EXPECT_EQ(readRecordFile(t.file("r.cfg"), c, &why), RecordFileStatus::WrongSize);
    EXPECT_NE(why.find("expected 508"), std::string::npos) << why;
  }
  Configuration c{};
  // A missing file and a folder are both reported as Unreadable, apart from WrongSize, which is
  // for files that could be read.
  EXPECT_EQ(readRecordFile(t.file("none.cfg"), c), RecordFileStatus::Unreadable);
  EXPECT_EQ(readRecordFile(t.path().string(), c), RecordFileStatus::Unreadable);
  // Never written through a link.
  std::filesystem::create_symlink(t.file("target"), t.file("link.cfg"));
  // The link's target does not exist. Following the link would create it, so its absence
  // afterwards shows that nothing was written through.
  EXPECT_FALSE(writeRecordFile(t.file("link.cfg"), c));
  EXPECT_FALSE(std::filesystem::exists(t.file("target")));
}
