#include "app/WindowPlacement.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/Profile.h"

namespace {

const char kSection[] = "ostra_tl3300";
// The profile value is read into a buffer of 50 characters.
constexpr std::size_t kValueMax = 49;

// Leading decimal number as atoi reads it (blanks, sign, digits; anything else ends it),
// clamped instead of overflowing.
int leadingNumber(const std::string& text) {
  errno = 0;
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int readValue(const char* key, const char* def) {
  std::string v = plat::getProfileString(kSection, key, def);
  if (v.size() > kValueMax) v.resize(kValueMax);
  return leadingNumber(v);
}

}  // namespace

WindowPlacement readWindowPlacement() {
  WindowPlacement p;
  p.width = readValue("width", "300");
  p.height = readValue("height", "300");
  p.top = readValue("top", "0");
  p.left = readValue("left", "0");
  if (p.top >= 3000 || p.top < 0) p = WindowPlacement{};
  return p;
}

void writeWindowPlacement(const WindowPlacement& p) {
  plat::writeProfileString(kSection, "width", std::to_string(p.width));
  plat::writeProfileString(kSection, "height", std::to_string(p.height));
  plat::writeProfileString(kSection, "left", std::to_string(p.left));
  plat::writeProfileString(kSection, "top", std::to_string(p.top));
}
