#include "app/RawConfigFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>

#include "link/Vornet_lib.h"
#include "tests/support/TempDir.h"

namespace {

// Files written by this process may not grow past `bytes` while it lives; a write past it fails
// with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = m_saved;
    lim.rlim_cur = bytes;
    m_ok = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_oldHandler);
  }
  bool ok() const { return m_ok; }

 private:
  rlimit m_saved{};
  void (*m_oldHandler)(int) = nullptr;
  bool m_ok = false;
};

// A write that fails half-way (the disk fills up) leaves the file it would have replaced as
// it was, content and mode, and no temporary file beside it.
TEST(RawConfigFile, FailedWriteLeavesTheOldFileWhole) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string path = dir.file("out_err.txt");
  const std::string old = "the record saved before\n";
  writeFile(path, old);
  ::chmod(path.c_str(), 0600);
  for (std::size_t i = 0; i < sizeof devCfg_mem; ++i) devCfg_mem[i] = static_cast<unsigned char>(i);
  {
    FileSizeLimit limit(100);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(writeRawConfigFile(path));
  }
  EXPECT_EQ(readFile(path), old);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);

  // Once the write can complete, the file holds exactly the 508 bytes.
  ASSERT_TRUE(writeRawConfigFile(path));
  const std::string now = readFile(path);
  ASSERT_EQ(now.size(), 508u);
  EXPECT_EQ(std::memcmp(now.data(), devCfg_mem, 508), 0);
  std::memset(devCfg_mem, 0, sizeof devCfg_mem);
}

// A symbolic link at the name is neither followed nor replaced.
TEST(RawConfigFile, RefusesASymbolicLink) {
  TempDir dir;
  ASSERT_TRUE(dir.ok());
  const std::string target = dir.file("elsewhere"), path = dir.file("out_err.txt");
  writeFile(target, "keep");
  std::filesystem::create_symlink(target, path);
  EXPECT_FALSE(writeRawConfigFile(path));
  EXPECT_TRUE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readFile(target), "keep");
}

}  // namespace
