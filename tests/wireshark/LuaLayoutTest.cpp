// The dissector's record layout is the code's field table, line for line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "config/ConfigFields.h"
#include "tests/wireshark/Tshark.h"

namespace {

std::string luaLine(const ConfigField& f) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "    { \"%s\", %zu, %zu, \"%s\" },", f.name.c_str(), f.offset,
                f.size, configFieldKindName(f.kind));
  return buf;
}

// The lines between the layout markers of the Lua file.
std::vector<std::string> layoutLines(const std::string& path, bool* found) {
  std::ifstream in(path);
  std::vector<std::string> out;
  bool inside = false;
  *found = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "-- BEGIN RECORD LAYOUT") {
      inside = true;
      *found = true;
    } else if (line == "-- END RECORD LAYOUT") {
      inside = false;
    } else if (inside && line != "local RECORD = {" && line != "}") {
      out.push_back(line);
    }
  }
  return out;
}

}  // namespace

TEST(LuaLayout, RecordTableIsTheCodesFieldTable) {
  bool found = false;
  const auto lua = layoutLines(vtest::luaScript(), &found);
  ASSERT_TRUE(found) << "no record layout block in " << vtest::luaScript();

  std::string expected;
  for (const auto& f : configFields()) expected += luaLine(f) + "\n";
  std::string actual;
  for (const auto& l : lua) actual += l + "\n";
  EXPECT_EQ(actual, expected) << "Paste these lines between the markers of " << vtest::luaScript()
                              << ":\n"
                              << expected;
}
