/*
 * Turns a command line into a running child process and reports each failure as an EXEC_ code. The
 * line is split into words, the first is resolved to a file, and argument and environment arrays
 * are built for posix_spawn. Path checks come before the spawn, but its own error is mapped too,
 * since the file can change in between. No state is kept between calls, and the child's exit
 * status is discarded.
 */
#include "platform/Process.h"

#include <errno.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace plat {
namespace {

bool exists(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

bool isDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Splits on whitespace only: quotes and backslashes are ordinary characters, so an argument cannot
// contain a space. A blank line gives an empty vector.
std::vector<std::string> splitWords(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

}  // namespace

std::string programFolder() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  // readlink does not terminate the buffer, so the length must come from n.
  std::string p(buf, static_cast<size_t>(n));
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : p.substr(0, slash);
}

unsigned winExec(const std::string& commandLine) { return winExec(commandLine, {}); }

unsigned winExec(const std::string& commandLine, const EnvChanges& env) {
  std::vector<std::string> words = splitWords(commandLine);
  if (words.empty()) return EXEC_FILE_NOT_FOUND;
  const std::string& name = words[0];
  std::string path;
  if (name.find('/') != std::string::npos) {
    size_t slash = name.rfind('/');
    // For "/tool" the slash is at 0 and substr would give an empty string, hence the root case.
    std::string dir = slash == 0 ? "/" : name.substr(0, slash);
    if (!isDir(dir)) return EXEC_PATH_NOT_FOUND;
    if (!exists(name)) return EXEC_FILE_NOT_FOUND;
    path = name;
  } else {
    // The program's own folder first, then the search path.
    std::vector<std::string> dirs{programFolder()};
    if (const char* env = std::getenv("PATH")) {
      std::string p = env;
      size_t start = 0;
      // The <= lets an empty last entry count: "/bin:" yields "/bin" and then ".".
      while (start <= p.size()) {
        size_t colon = p.find(':', start);
        std::string d =
            p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        dirs.push_back(d.empty() ? "." : d);
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
    for (const std::string& d : dirs) {
      std::string candidate = d + "/" + name;
      // The first regular match wins even if it is not executable; the access check below then
      // fails without trying later folders.
      if (exists(candidate) && !isDir(candidate)) {
        path = candidate;
        break;
      }
    }
    if (path.empty()) return EXEC_FILE_NOT_FOUND;
  }
  if (::access(path.c_str(), X_OK) != 0) return EXEC_BAD_FORMAT;

  std::vector<char*> argv;
  // These pointers refer into words, which must stay unchanged until the spawn returns.
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // A copy of the environment, so that no other thread sees it change.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    bool changed = false;
    for (const auto& [key, value] : env)
      changed |= entry.compare(0, key.size() + 1, key + "=") == 0;
    if (!changed) envStrings.push_back(std::move(entry));
  }
  for (const auto& [key, value] : env)
    if (!value.empty()) envStrings.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  int rc = ::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) {
    switch (rc) {
      case ENOEXEC:
      case EACCES:
      case EISDIR:
        return EXEC_BAD_FORMAT;
      case ENOENT:
        return EXEC_FILE_NOT_FOUND;
      case ENOTDIR:
        return EXEC_PATH_NOT_FOUND;
      default:
        return EXEC_OUT_OF_RESOURCES;
    }
  }
  // Nobody waits for the program; reap it so it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return EXEC_STARTED;
}

}  // namespace plat
