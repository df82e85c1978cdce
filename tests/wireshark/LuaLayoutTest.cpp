// The dissector's record layout is the code's field table, line for line, and its filter names
// are Wireshark's lower case while the descriptions keep the record's own names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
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

// "filter[2].numbers" -> "filter.numbers": entries of one table share a filter field.
std::string withoutIndex(const std::string& name) {
  return std::regex_replace(name, std::regex("\\[[0-9]+\\]"), "");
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

TEST(LuaLayout, FilterNamesAreLowerCaseAndDescriptionsCarryTheRecordNames) {
  std::string why;
  if (!vtest::tsharkAvailable(&why)) GTEST_SKIP() << why;
  std::string err;
  const auto glossary = vtest::dissectorGlossary(&err);
  ASSERT_GT(glossary.size(), 100u) << err;
  std::map<std::string, std::string> description;  // by filter name
  for (const auto& row : glossary) {
    const std::string& abbrev = row.at(2);
    std::string lower = abbrev;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(abbrev, lower);
    description[abbrev] = row.size() > 7 ? row[7] : "";
  }
  // Each record field under its lower-case name, described by the name `vornet config fields`
  // prints (for a table, its first and last entries), so that a search finds it by either.
  std::map<std::string, std::vector<std::string>> entries;
  for (const auto& f : configFields()) entries[withoutIndex(f.name)].push_back(f.name);
  for (const auto& [generic, names] : entries) {
    std::string abbrev = "vornet.cfg." + generic;
    for (char& c : abbrev) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SCOPED_TRACE(abbrev);
    auto it = description.find(abbrev);
    ASSERT_NE(it, description.end());
    EXPECT_NE(it->second.find(names.front()), std::string::npos) << it->second;
    EXPECT_NE(it->second.find(names.back()), std::string::npos) << it->second;
  }
  // Spot checks written out by hand.
  EXPECT_NE(description["vornet.cfg.dhcp_opt.dhcp_end_addr"].find("dhcp_opt.DHCP_end_addr"),
            std::string::npos);
  EXPECT_NE(description["vornet.cfg.winsserver"].find("WINSserver"), std::string::npos);
  EXPECT_NE(description["vornet.cfg.virtualservers.ipaddr_server"].find(
                "VirtualServers[0].ipaddr_server to VirtualServers[11].ipaddr_server"),
            std::string::npos);
}
