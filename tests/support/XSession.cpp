/*
 * Runs a private X server with a window manager for tests and inspects windows through
 * command-line tools. start() launches Xvfb, learns its display number over a pipe, then starts
 * openbox on that display; the other methods depend on the m_display it sets. Queries go through
 * x(), which runs a shell command, and their text output is parsed into ids, rectangles and frame
 * sizes. Waiting is done by polling in waitFor(). Long-lived programs are forked through
 * spawnQuiet(), and stop() ends the two that the session owns.
 */
#include "tests/support/XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace vtest {
namespace {

// The file argv0 names, looked up on PATH as execvp would, "" when there is none. Done before a
// fork: execvp itself may allocate.
std::string resolve(const std::string& argv0) {
  // A name containing a slash is taken as a path and not searched for, as in a shell.
  if (argv0.find('/') != std::string::npos) return ::access(argv0.c_str(), X_OK) == 0 ? argv0 : "";
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty PATH entry stands for the current directory.
    const std::string file = (dir.empty() ? "." : dir) + "/" + argv0;
    if (::access(file.c_str(), X_OK) == 0) return file;
  }
  return "";
}

// The strings of an argv or envp and the pointer array over them, built in the parent.
struct Strings {
  std::vector<std::string> text;
  std::vector<char*> ptrs;
  // Rebuilds the null-terminated array on each call. The pointers go into text, so they hold only
  // until text changes or this object goes away.
  char** get() {
    ptrs.clear();
    for (auto& s : text) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
    return ptrs.data();
  }
};

// This process's environment with DISPLAY replaced.
Strings environmentWith(const std::string& display) {
  // The comparison includes the "=", so only DISPLAY itself is dropped and a variable whose name
  // merely starts with it is kept.
  Strings env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0) env.text.emplace_back(*e);
  env.text.push_back("DISPLAY=" + display);
  return env;
}

// Forks and execs; the child only dup2s its output onto /dev/null, closes `closeInChild` and
// calls execve, all async-signal-safe, since the test program runs other threads.
pid_t spawnQuiet(const std::string& file, Strings& argv, Strings& env, int closeInChild = -1) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return -1;
  // get() allocates, so both arrays must be built before the fork. A lock held by another thread
  // at that moment would stay locked in the child.
  char** args = argv.get();
  char** envp = env.get();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (closeInChild >= 0) ::close(closeInChild);
    ::execve(file.c_str(), args, envp);
    ::_exit(127);
  }
  ::close(null);
  // The pid says only that the fork worked; a failed exec shows up later as exit status 127.
  return pid;
}

}  // namespace

std::string XSession::skipReason(std::initializer_list<const char*> programs) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  (void)programs;
  return "a program on a real X server is checked in the build without sanitizers";
#else
  for (const char* p : programs)
    if (resolve(p).empty()) return std::string(p) + " is not installed";
  return "";
#endif
}

std::string XSession::start(int width, int height) {
  // Ends any earlier session first, so start() can be called again on the same object.
  stop();
  m_screen = {0, 0, width, height};
  const std::string xvfb = resolve("Xvfb"), openbox = resolve("openbox");
  if (xvfb.empty()) return "Xvfb is not installed";
  if (openbox.empty()) return "openbox is not installed";

  // -displayfd: Xvfb takes the first free display number and writes it here once it accepts
  // connections, so no readiness poll and no fixed number are needed.
  int ready[2];
  // A plain pipe without close-on-exec, because Xvfb must inherit the write end whose number it
  // gets on its command line.
  if (::pipe(ready) != 0) return "no pipe for Xvfb's display number";
  Strings argv{{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0",
                std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
               {}};
  Strings env{{}, {}};
  for (char** e = environ; e && *e; ++e) env.text.emplace_back(*e);
  // The child closes the read end and the parent its write end. If Xvfb dies early, no writer
  // remains and the read below ends at once instead of running into the deadline.
  m_xvfb = spawnQuiet(xvfb, argv, env, ready[0]);
  ::close(ready[1]);
  std::string number;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Collects the digits up to the newline: "99\n" makes the display ":99". The ten seconds cover
  // the whole loop, not each byte.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    pollfd p{ready[0], POLLIN, 0};
    char c;
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1 || ::read(ready[0], &c, 1) != 1 ||
        c == '\n')
      break;
    number += c;
  }
  ::close(ready[0]);
  if (m_xvfb < 0 || number.empty()) {
    stop();
    return "Xvfb did not start";
  }
  m_display = ":" + number;

  Strings wm{{"openbox"}, {}};
  Strings wmEnv = environmentWith(m_display);
  m_wm = spawnQuiet(openbox, wm, wmEnv);
  // The root window carries this property once a window manager is running, and xprop then prints
  // a window id for grep to find. The pipeline's status is that of grep.
  if (m_wm < 0 ||
      !waitFor([&] { return x("xprop -root _NET_SUPPORTING_WM_CHECK | grep -q id") == 0; }, 10000))
    return "openbox did not take over " + m_display;
  return "";
}

void XSession::stop() {
  // The window manager goes first, while the server it is connected to still runs. Pids of -1 are
  // skipped, so calling stop() twice does no harm.
  stopProcess(m_wm);
  stopProcess(m_xvfb);
  m_wm = m_xvfb = -1;
  m_display.clear();
}

// The pid is not stored in the session, so stop() does not end this process; that is left to the
// caller.
pid_t XSession::startQuiet(const std::vector<std::string>& argv) const {
  if (argv.empty()) return -1;
  const std::string file = resolve(argv[0]);
  if (file.empty()) return -1;
  Strings args{argv, {}};
  Strings env = environmentWith(m_display);
  return spawnQuiet(file, args, env);
}

// The command is wrapped in single quotes and so must not contain one itself. The result is a wait
// status, not an exit code: exit 1 comes back as 256, so compare it only with 0. A command still
// running after 10 seconds is ended by timeout and gives a nonzero status.
int XSession::x(const std::string& command, std::string* out) const {
  const std::string full = "DISPLAY=" + m_display + " timeout 10 sh -c '" + command + "'";
  if (!out) return std::system((full + " >/dev/null 2>&1").c_str());
  FILE* f = ::popen(full.c_str(), "r");
  if (!f) return -1;
  char buf[512];
  out->clear();
  while (std::fgets(buf, sizeof buf, f)) *out += buf;
  return ::pclose(f);
}

std::string XSession::windowId(const std::string& title) const {
  std::string id;
  // The anchors demand the whole title, which xdotool reads as a regular expression. If several
  // visible windows match, the first one listed is taken; if none does, the id is "".
  x("xdotool search --onlyvisible --name \"^" + title + "$\" | head -1", &id);
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

Rect XSession::client(const std::string& wid) const {
  std::string info;
  x("xwininfo -id " + wid, &info);
  // Finds a label in the xwininfo text and reads the number after it; atoi() skips the blanks
  // between. A missing label gives -1, so a window that is gone yields -1 in all four fields.
  auto field = [&](const char* key) {
    const auto at = info.find(key);
    return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(key));
  };
  return {field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
          field("Height:")};
}

std::optional<FrameExtents> XSession::frameExtents(const std::string& wid) const {
  std::string text;
  if (x("xprop -id " + wid + " _NET_FRAME_EXTENTS", &text) != 0) return std::nullopt;
  FrameExtents e;
  // The property lists left, right, top, bottom, in that order. Requiring four numbers also
  // rejects the text xprop prints when the window does not have the property.
  if (std::sscanf(text.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &e.left, &e.right,
                  &e.top, &e.bottom) != 4)
    return std::nullopt;
  return e;
}

bool XSession::waitSettled(const std::string& title, int limitMs, std::string* last) const {
  std::string seen;
  int same = 0;
  const bool settled = waitFor(
      [&] {
        const std::string wid = windowId(title);
        if (wid.empty()) return false;
        const auto e = frameExtents(wid);
        if (!e) return false;
        std::ostringstream now;
        now << client(wid) << " frame " << e->left << "," << e->right << "," << e->top << ","
            << e->bottom;
        // Counts repeats of the previous reading. The first reading differs from the empty string
        // and gives 0, so settling takes five equal readings in a row, with a pause of 100 ms
        // between them.
        same = now.str() == seen ? same + 1 : 0;
        seen = now.str();
        return same >= 4;
      },
      limitMs);
  // Filled in on failure too, so a test can report the last geometry seen; it is "" when no
  // reading succeeded.
  if (last) *last = seen;
  return settled;
}

bool XSession::waitFor(const std::function<bool()>& done, int limitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // One last check catches a condition that came true during the final sleep, and gives a limit of
  // 0 a single try.
  return done();
}

void XSession::stopProcess(pid_t pid) {
  // kill() treats 0 and negative values as process groups, and -1 as every process it may signal,
  // so an unset pid must stop here.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // Allows 40 x 50 ms, about two seconds, for a normal exit before SIGKILL. The waitpid() calls
  // also reap the child, so no zombie is left.
  for (int i = 0; i < 40; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace vtest
