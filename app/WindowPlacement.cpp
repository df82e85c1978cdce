/*
 * Loads, corrects and stores the window placement. readWindowPlacement fetches the profile section
 * once and readValue looks up each key in that copy. The two correcting functions change only the
 * copy they return, clampToScreens its size and keepOnScreens its position. keepOnScreens relies
 * on the width, so the size has to be clamped first.
 */
#include "app/WindowPlacement.h"

#include <algorithm>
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
  // Text without a leading number gives 0, and strtol itself stops at the limits of long.
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The first matching entry wins over later duplicates. The default serves only a missing key: one
// with an empty value reads as 0.
int readValue(const plat::ProfileValues& section, const char* key, const char* def) {
  std::string v = def;
  for (const auto& [k, value] : section) {
    if (plat::sameProfileName(k, key)) {
      v = value;
      break;
    }
  }
  if (v.size() > kValueMax) v.resize(kValueMax);
  return leadingNumber(v);
}

}  // namespace

WindowPlacement readWindowPlacement() {
  const plat::ProfileValues section = plat::getProfileSection(kSection);
  WindowPlacement p;
  p.width = readValue(section, "width", "300");
  p.height = readValue(section, "height", "300");
  p.top = readValue(section, "top", "0");
  p.left = readValue(section, "left", "0");
  // Only the top is tested here, so a left of -5000 passes through unchanged.
  if (p.top >= 3000 || p.top < 0) p = WindowPlacement{};
  return p;
}

WindowPlacement clampToScreens(WindowPlacement p, int screensWidth, int screensHeight) {
  // The inner max keeps the upper bound from falling below 0, as std::clamp requires.
  p.width = std::clamp(p.width, 0, std::max(screensWidth, 0));
  p.height = std::clamp(p.height, 0, std::max(screensHeight, 0));
  return p;
}

WindowPlacement keepOnScreens(WindowPlacement p, int x0, int y0, int width, int height) {
  // Computed in long long because the sums may exceed int. With x0 at 0 and a width of 300, the
  // left edge may go down to -200, which leaves 100 pixels in view.
  const long long minX = static_cast<long long>(x0) - std::max(p.width - 100, 0);
  const long long maxX = static_cast<long long>(x0) + std::max(width - 100, 0);
  const long long maxY = static_cast<long long>(y0) + std::max(height - 30, 0);
  p.left = static_cast<int>(std::clamp<long long>(p.left, std::min(minX, maxX), maxX));
  // The top may not go above y0, so the window's upper edge stays reachable.
  p.top = static_cast<int>(std::clamp<long long>(p.top, y0, maxY));
  return p;
}

void writeWindowPlacement(const WindowPlacement& p) {
  plat::writeProfileStrings(kSection, {{"width", std::to_string(p.width)},
                                       {"height", std::to_string(p.height)},
                                       {"left", std::to_string(p.left)},
                                       {"top", std::to_string(p.top)}});
}
