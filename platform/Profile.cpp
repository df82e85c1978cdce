#include "platform/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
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

// The profile's text; nothing when it is missing, not a regular file, larger than the limit or
// unreadable.
std::optional<std::string> readProfileText(const std::string& path, bool* missing) {
  *missing = false;
  // Non-blocking, so that a FIFO planted in its place cannot hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return std::nullopt;
  }
  std::optional<std::string> text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= kProfileMaxBytes) {
    // One byte beyond the size it has now, to notice a file still growing.
    std::string buf(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    while (got < buf.size()) {
      ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // A file that grew while it was read is taken up to its size at the open.
    text = buf.substr(0, std::min<std::size_t>(got, static_cast<std::size_t>(st.st_size)));
  }
  ::close(fd);
  return text;
}

std::vector<Line> parseLines(const std::string& text) {
  std::vector<Line> lines;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(pos, end - pos);
    pos = end + 1;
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

std::vector<Line> readLines(const std::string& path) {
  bool missing = false;
  std::optional<std::string> text = readProfileText(path, &missing);
  return text ? parseLines(*text) : std::vector<Line>{};
}

bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Creates path + ".tmp" afresh: never through a link planted there, never into a file someone
// else holds open. A leftover of an interrupted write is removed first (unlink removes a link
// itself, not what it points to).
int createTemp(const std::string& tmp) {
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(tmp.c_str(), flags, 0644);
  if (fd < 0 && errno == EEXIST && ::unlink(tmp.c_str()) == 0)
    fd = ::open(tmp.c_str(), flags, 0644);
  return fd;
}

bool validName(const std::string& key, const std::string& value) {
  // A line break would end the line early and smuggle in lines of its own.
  for (const std::string* s : {&key, &value})
    if (s->find_first_of("\r\n") != std::string::npos) return false;
  return !key.empty() && key.find('=') == std::string::npos;
}

void setValue(std::vector<Line>& lines, const std::string& section, const std::string& key,
              const std::string& value) {
  int lastOfSection = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!sameName(lines[i].section, section)) continue;
    lastOfSection = static_cast<int>(i);
    if (!lines[i].key.empty() && sameName(lines[i].key, key)) {
      lines[i].text = key + "=" + value;
      return;
    }
  }
  Line l{section, key, key + "=" + value};
  if (lastOfSection >= 0) {
    lines.insert(lines.begin() + lastOfSection + 1, l);
  } else {
    lines.push_back({section, {}, "[" + section + "]"});
    lines.push_back(l);
  }
}

std::string valueOf(const Line& l) {
  size_t eq = l.text.find('=');
  return trim(l.text.substr(eq + 1));
}

}  // namespace

bool sameProfileName(const std::string& a, const std::string& b) { return sameName(a, b); }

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

ProfileValues getProfileSection(const std::string& section) {
  ProfileValues out;
  for (const Line& l : readLines(profilePath()))
    if (!l.key.empty() && sameName(l.section, section)) out.emplace_back(l.key, valueOf(l));
  return out;
}

bool writeProfileString(const std::string& section, const std::string& key,
                        const std::string& value) {
  return writeProfileStrings(section, {{key, value}});
}

bool writeProfileStrings(const std::string& section, const ProfileValues& values) {
  if (section.find_first_of("\r\n") != std::string::npos) return false;
  for (const auto& [key, value] : values)
    if (!validName(key, value)) return false;
  std::string path = profilePath();
  std::lock_guard fileLock(g_fileMutex);
  bool missing = false;
  std::optional<std::string> text = readProfileText(path, &missing);
  // What cannot be read as a profile is not replaced by one.
  if (!text && !missing) return false;
  std::vector<Line> lines = text ? parseLines(*text) : std::vector<Line>{};
  for (const auto& [key, value] : values) setValue(lines, section, key, value);
  std::string out;
  for (const Line& l : lines) out += l.text + "\n";
  if (out.size() > kProfileMaxBytes) return false;

  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  // Write beside and rename, so an interrupted write never leaves half a profile.
  std::string tmp = path + ".tmp";
  int fd = createTemp(tmp);
  if (fd < 0) return false;
  bool ok = writeAll(fd, out);
  if (::close(fd) != 0) ok = false;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace plat
