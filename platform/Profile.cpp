#include "platform/Profile.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace plat {
namespace {

std::mutex g_mutex;
std::mutex g_fileMutex;  // one read-modify-write of the file at a time (they share one .tmp)
std::string g_override;

struct Line {
  std::string section;  // the section this line belongs to
  std::string key;      // empty for headers, comments, blanks
  std::string text;
};

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool sameName(const std::string& a, const std::string& b) {
  // Profile names are not case-sensitive.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::vector<Line> readLines(const std::string& path) {
  std::vector<Line> lines;
  std::ifstream in(path);
  std::string raw, section;
  while (std::getline(in, raw)) {
    std::string t = trim(raw);
    Line l{section, {}, raw};
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      section = trim(t.substr(1, t.size() - 2));
      l.section = section;
    } else if (size_t eq = t.find('='); eq != std::string::npos && t.front() != ';') {
      l.key = trim(t.substr(0, eq));
    }
    lines.push_back(l);
  }
  return lines;
}

std::string valueOf(const Line& l) {
  size_t eq = l.text.find('=');
  return trim(l.text.substr(eq + 1));
}

}  // namespace

std::string profilePath() {
  std::lock_guard lock(g_mutex);
  if (!g_override.empty()) return g_override;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.config";
  } else {
    base = ".";
  }
  return base + "/vornet/win.ini";
}

void setProfilePath(const std::string& path) {
  std::lock_guard lock(g_mutex);
  g_override = path;
}

std::string getProfileString(const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  for (const Line& l : readLines(profilePath()))
    if (!l.key.empty() && sameName(l.section, section) && sameName(l.key, key)) return valueOf(l);
  return defaultValue;
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value) {
  // A line break would end the line early and smuggle in lines of its own.
  for (const std::string* s : {&section, &key, &value})
    if (s->find_first_of("\r\n") != std::string::npos) return false;
  if (key.empty() || key.find('=') != std::string::npos) return false;
  std::string path = profilePath();
  std::lock_guard fileLock(g_fileMutex);
  std::vector<Line> lines = readLines(path);
  bool done = false;
  int lastOfSection = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!sameName(lines[i].section, section)) continue;
    lastOfSection = static_cast<int>(i);
    if (!lines[i].key.empty() && sameName(lines[i].key, key)) {
      lines[i].text = key + "=" + value;
      done = true;
      break;
    }
  }
  if (!done) {
    Line l{section, key, key + "=" + value};
    if (lastOfSection >= 0) {
      lines.insert(lines.begin() + lastOfSection + 1, l);
    } else {
      lines.push_back({section, {}, "[" + section + "]"});
      lines.push_back(l);
    }
  }
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Write beside and rename, so an interrupted write never leaves half a profile.
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    for (const Line& l : lines) out << l.text << "\n";
    if (!out.flush()) return false;
  }
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace plat
