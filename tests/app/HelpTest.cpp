// setup --help: what an operator needs to know before the first start.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

TEST(SetupHelp, NamesTheInterfaceChoiceItsProfileKeyAndTheBackupsFolder) {
  // In a network namespace of its own: nothing it does can reach this machine's LAN.
  const std::string cmd = "unshare -n " VORNET_BINARY_DIR "/bin/setup --help 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
  ASSERT_EQ(::pclose(p), 0) << out;
  for (const char* part :
       {"Usage: setup", "Interface box of the Find Device button's menu", "Network/Interface",
        "~/.config/vornet/win.ini", "~/.local/state/vornet/backups", "XDG_STATE_HOME",
        "VORNET_HOST_ADDR", "runs Find Device again"})
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
}

}  // namespace
