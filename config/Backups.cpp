/*
 * Keeps dated copies of a gateway's record in one folder per LAN MAC. The folder tree is the only
 * state the functions share: each call to saveBackup builds or checks the folders from the top
 * down, finds a free name, has writeRecordFile write the record, and then asks listBackups which
 * older files to drop. The order matters, since pruning before a successful write could cost an
 * old backup without gaining a new one.
 */
#include "config/Backups.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/RecordFile.h"

namespace backups {

namespace {

// Creates `dir` (mode 0700) unless it exists; refuses anything there but a real folder of ours,
// so that a planted link cannot send the backups elsewhere.
bool privateDir(const std::string& dir, std::string* error) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  // lstat reports a link itself, not its target, so a link to a perfectly good folder still fails
  // S_ISDIR.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    *error = dir + ": not a folder of this user (a link or someone else's)";
    return false;
  }
  // An existing folder keeps the mode it had, so it is tightened here: 0755 & 077 gives 055 and
  // leads to chmod, 0700 gives 0 and skips it.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
    *error = dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

// The folders above the backups (XDG_STATE_HOME itself) are made when missing, as mkdir -p.
bool parentDirs(const std::string& path, std::string* error) {
  // Starting at 1 skips the leading slash. "/home/u/.local/state" makes "/home", "/home/u" and
  // "/home/u/.local" here; the last part has no slash after it and is made below the loop.
  for (std::size_t p = path.find('/', 1); p != std::string::npos; p = path.find('/', p + 1)) {
    std::string part = path.substr(0, p);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = part + ": " + std::strerror(errno);
      return false;
    }
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool isBackupName(const std::string& n) {
  // The size test comes first because n.size() - 4 would wrap around for a shorter name.
  return n.size() > 4 && n.compare(n.size() - 4, 4, ".cfg") == 0 && n[0] >= '0' && n[0] <= '9';
}

}  // namespace

// A relative or empty variable counts as unset, so XDG_STATE_HOME falls through to HOME.
std::string backupRoot() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/vornet/backups";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/vornet/backups";
  return {};
}

std::string macFolder(const std::uint8_t* m) {
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return buf;
}

// A folder that cannot be opened, such as that of a gateway without backups, gives an empty list
// and no error.
std::vector<std::string> listBackups(const std::string& root, const std::uint8_t* lanMac) {
  const std::string dir = root + "/" + macFolder(lanMac);
  struct Entry {
    std::int64_t sec, nsec;
    std::string name;
  };
  std::vector<Entry> found;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (!isBackupName(e->d_name)) continue;
      struct stat st {};
      if (::lstat((dir + "/" + e->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      found.push_back({st.st_mtim.tv_sec, st.st_mtim.tv_nsec, e->d_name});
    }
    ::closedir(d);
  }
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) {
    if (a.sec != b.sec) return a.sec < b.sec;
    if (a.nsec != b.nsec) return a.nsec < b.nsec;
    return a.name < b.name;
  });
  std::vector<std::string> paths;
  for (const auto& e : found) paths.push_back(dir + "/" + e.name);
  return paths;
}

std::optional<std::string> saveBackup(const Configuration& record, const std::string& root,
                                      std::string* error, std::time_t now) {
  // With a null `error` the messages go to this local, so the code below can write to *error
  // without testing it.
  std::string ignored;
  if (!error) error = &ignored;
  if (root.empty()) {
    *error = "no folder for backups (neither XDG_STATE_HOME nor HOME is set)";
    return std::nullopt;
  }
  // Takes two components off the root: "/home/u/.local/state/vornet/backups" gives
  // ".../state/vornet", then ".../state". The root therefore needs two levels of its own below the
  // state folder.
  const std::string vornetDir = root.substr(0, root.rfind('/'));
  const std::string stateDir = vornetDir.substr(0, vornetDir.rfind('/'));
  if (!parentDirs(stateDir, error) || !privateDir(vornetDir, error) || !privateDir(root, error))
    return std::nullopt;
  const std::string dir = root + "/" + macFolder(record.protected_info.LAN_node_addr);
  if (!privateDir(dir, error)) return std::nullopt;

  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  // Every name carries a counter, so that two backups within one second still sort in order.
  std::string path;
  for (int n = 0; n < 1000; ++n) {
    char name[48];
    std::snprintf(name, sizeof name, "%s.%03d.cfg", stamp, n);
    path = dir + "/" + name;
    struct stat st {};
    // lstat succeeds for a dangling link too, so such a name counts as taken. With .000 present,
    // .001 is used.
    if (::lstat(path.c_str(), &st) != 0) break;
  }
  if (!writeRecordFile(path, record)) {
    *error = path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // Only now that the new backup is safe do the oldest go, never the new one itself (another
  // backup may carry a later time than it).
  std::vector<std::string> others;
  for (auto& p : listBackups(root, record.protected_info.LAN_node_addr))
    if (p != path) others.push_back(std::move(p));
  // The + 1 counts the new backup. With 22 others, i runs over 0, 1 and 2, which leaves 19 and the
  // new one: 20. Adding on the left instead of subtracting on the right keeps the unsigned
  // arithmetic from wrapping when there are few. A failed unlink does not fail the save.
  for (std::size_t i = 0; i + kBackupsKept < others.size() + 1; ++i) ::unlink(others[i].c_str());
  return path;
}

}  // namespace backups
