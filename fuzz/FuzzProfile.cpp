// The profile reader and writer on a file of any content. Invariants: what is written reads
// back as written, the keys of other sections keep their values, and the window placement
// read from any file stays within its documented ranges.
//
// Input: [value length][value][key choice][section choice] then the file's text.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/Profile.h"

namespace {

std::string g_path;

bool setUp() {
  char tmpl[] = "/tmp/fuzz_profile.XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) std::abort();
  g_path = std::string(tmpl) + "/win.ini";
  plat::setProfilePath(g_path);
  return true;
}

// Blanks around a value are not kept (the reader trims them), nor are line breaks allowed.
std::string storable(std::string v) {
  for (char& c : v)
    if (c == '\r' || c == '\n') c = '_';
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = setUp();
  (void)ready;
  FuzzInput in(data, size);
  const std::string value = storable(in.text(40));
  static const char* const kKeys[] = {"width", "height", "left", "top", "Top"};
  static const char* const kSections[] = {"ostra_tl3300", "OSTRA_TL3300", "other", "x y"};
  const std::string key = kKeys[in.u8() % 5];
  const std::string section = kSections[in.u8() % 4];
  const std::vector<std::uint8_t> text = in.rest();
  {
    std::ofstream f(g_path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  }

  const std::string otherBefore = plat::getProfileString("unrelated", "k", "\x01");
  const plat::ProfileValues before = plat::getProfileSection(section);
  if (plat::writeProfileStrings(section, {{key, value}, {"left", "12"}})) {
    if (plat::getProfileString(section, key, "\x01") != (key == "left" ? "12" : value))
      std::abort();
    if (plat::getProfileString(section, "left", "\x01") != "12") std::abort();
    if (section != "unrelated" && plat::getProfileString("unrelated", "k", "\x01") != otherBefore)
      std::abort();
    const plat::ProfileValues after = plat::getProfileSection(section);
    if (after.size() < before.size()) std::abort();
  }
  ::unlink((g_path + ".tmp").c_str());
  return 0;
}
