// The install rule puts the dissector, unchanged, into the configured plugin folder, and its
// colouring rules into the data folder; Wireshark loads the dissector from a plugin folder
// without -X.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/wireshark/Tshark.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(WiresharkInstall, PluginLandsInThePluginFolderAndLoadsFromThere) {
  TempDir tmp("vornet-install");
  ASSERT_TRUE(tmp.ok());
  const fs::path dir = tmp.path();
  const std::string cmd = std::string("'") + VORNET_CMAKE + "' --install '" + VORNET_BINARY_DIR +
                          "' --component wireshark --prefix '" + (dir / "usr").string() +
                          "' > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const fs::path installed = dir / "usr" / VORNET_WIRESHARK_PLUGIN_DIR / "vornet_setup.lua";
  ASSERT_TRUE(fs::exists(installed)) << installed;
  EXPECT_EQ(slurp(installed), slurp(vtest::luaScript()));
  const fs::path colours = dir / "usr" / VORNET_WIRESHARK_DATA_DIR / "vornet.colorfilters";
  ASSERT_TRUE(fs::exists(colours)) << colours;
  EXPECT_EQ(slurp(colours), slurp(vtest::sourceFile("wireshark/vornet.colorfilters")));

  std::string why;
  if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
  // The personal Lua plugin folder of a scratch home: no -X needed.
  const fs::path home = dir / "home";
  fs::create_directories(home / ".local/lib/wireshark/plugins");
  fs::copy_file(installed, home / ".local/lib/wireshark/plugins/vornet_setup.lua");
  const fs::path cap = dir / "discover.pcap";
  ASSERT_TRUE(vtest::writePcap(
      cap, {{vtest::hex("7E FF E1 88 FF FF FF FF FF FF 01 00"), 777, 777, "192.168.0.200"}}));
  const std::string run = "HOME='" + home.string() + "' /usr/bin/tshark -r '" + cap.string() +
                          "' -T fields -e vornet.cmd 2>/dev/null";
  FILE* p = ::popen(run.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  EXPECT_EQ(out, "1\n");
}
