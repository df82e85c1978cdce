/*
 * Forks one process per gateway, lets a bounded number run side by side, and then replays what
 * each left behind in the order of the list. start() prepares the scratch files and forks, and
 * runChild() does the work in the child and ends there. The parent polls for exits and kills a
 * child that passes its deadline. Output is read back only once no child is running, so nothing
 * interleaves. A gateway without a child is handled by calling the task in the parent during that
 * replay.
 */
#include "cli/vornet/GatewayFanOut.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/vornet/GatewayLink.h"
#include "cli/vornet/Json.h"
#include "platform/Dispatcher.h"

namespace vornet {

namespace {

// A child's outputs (stdout, stderr, its JSON report, its result), in files without a name that the
// parent reads back afterwards: a pipe would need the parent to read every child while they run.
struct Child {
  // Stays at or below 0 when no child exists; the polling loop skips such an entry and the replay
  // runs its task in the parent.
  pid_t pid = -1;
  int out = -1, err = -1, doc = -1, res = -1;
  bool done = false;
  int status = 0;
  bool timedOut = false;
};

int scratchFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0) return fd;
  std::FILE* f = std::tmpfile();  // a kernel without memfd
  // tmpfile() has already unlinked its file, so the duplicated descriptor is what the caller holds
  // and must close.
  return f ? ::dup(::fileno(f)) : -1;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// write() may take only part of the data, so the loop advances by what was accepted and retries
// after a signal.
bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::string readBack(int fd) {
  std::string s;
  // Parent and child share one file offset across fork(), and the child's writes left it at the
  // end; without the rewind the read would return nothing.
  if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return s;
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    s.append(buf, static_cast<std::size_t>(n));
  }
  return s;
}

[[noreturn]] void runChild(const Child& c, const device_info& gateway, const GatewayTask& task) {
  plat::resetAfterFork();
  ::dup2(c.out, STDOUT_FILENO);
  ::dup2(c.err, STDERR_FILENO);
  // Saved first because the fresh Report clears it. The reset also drops entries inherited from
  // the parent, which would otherwise come back and be added twice.
  const bool json = report().json;
  report() = Report();
  report().json = json;
  std::string result;
  const int rc = task(gateway, result);
  writeAll(c.res, result.data(), result.size());
  // _exit() does not flush stdio, so text still buffered here would be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  if (json) {
    const std::string doc = report().take();
    writeAll(c.doc, doc.data(), doc.size());
  }
  // No exit handlers: they belong to the parent (its report prints at exit).
  ::_exit(rc & 0xFF);
}

void start(Child& c, const device_info& gateway, const GatewayTask& task) {
  c.out = scratchFile("vornet-out");
  c.err = scratchFile("vornet-err");
  c.doc = scratchFile("vornet-doc");
  c.res = scratchFile("vornet-result");
  // pid is still -1 here; descriptors that did open are closed after the replay.
  if (c.out < 0 || c.err < 0 || c.doc < 0 || c.res < 0) return;
  // Whatever the parent buffered would otherwise be written again by the child.
  std::fflush(stdout);
  std::fflush(stderr);
  c.pid = ::fork();
  if (c.pid == 0) runChild(c, gateway, task);
}

void pauseMs(long ms) {
  // Holds only for ms below 1000, since the nanosecond field must stay under one second; 2 gives
  // 2000000.
  timespec t{0, ms * 1000000L};
  ::nanosleep(&t, nullptr);
}

}  // namespace

int forEachGatewayAtOnce(const std::vector<device_info>& gateways, const GatewayTask& task,
                         int failCode, int limitMs, std::vector<std::string>* results) {
  std::vector<Child> children(gateways.size());
  if (results) results->assign(gateways.size(), std::string());
  std::string scratch;
  std::size_t next = 0, running = 0;
  std::vector<std::chrono::steady_clock::time_point> deadlines(gateways.size());
  for (;;) {
    while (next < gateways.size() && running < static_cast<std::size_t>(kFanOutLimit)) {
      start(children[next], gateways[next], task);
      // Each deadline counts from its own child's start, so time spent waiting for a free place is
      // not charged to a gateway.
      deadlines[next] = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
      if (children[next].pid > 0) ++running;
      ++next;
    }
    if (running == 0 && next == gateways.size()) break;
    pauseMs(2);
    // Recounted on every pass from the children not yet reaped; a lower count lets the loop above
    // start the next gateways.
    running = 0;
    for (std::size_t i = 0; i < next; ++i) {
      if (children[i].pid <= 0 || children[i].done) continue;
      Child& c = children[i];
      const bool late = std::chrono::steady_clock::now() >= deadlines[i];
      if (late && !c.timedOut) {
        ::kill(c.pid, SIGKILL);
        c.timedOut = true;
      }
      int status = 0;
      // Once the child has been sent SIGKILL the wait may block, as its end is certain; before
      // that it must return at once so the others are polled too.
      const pid_t r = ::waitpid(c.pid, &status, late ? 0 : WNOHANG);
      if (r == c.pid) {
        c.done = true;
        c.status = status;
      } else {
        ++running;
      }
    }
  }

  // In the gateways' order, as one run after the other would have written and reported it.
  int rc = 0;
  for (std::size_t i = 0; i < gateways.size(); ++i) {
    Child& c = children[i];
    int one;
    if (c.pid <= 0) {
      // No child (no scratch file, no process): this gateway is asked here, in turn.
      one = task(gateways[i], results ? (*results)[i] : scratch);
    } else {
      const std::string out = readBack(c.out), err = readBack(c.err), doc = readBack(c.doc);
      if (results) (*results)[i] = readBack(c.res);
      std::fwrite(out.data(), 1, out.size(), stdout);
      std::fflush(stdout);
      std::fwrite(err.data(), 1, err.size(), stderr);
      if (report().json && !doc.empty()) {
        // With exceptions off, a document cut short by a kill parses to a discarded value, which
        // is_object() turns away.
        const Json d = Json::parse(doc, nullptr, false);
        if (d.is_object()) {
          if (d.contains("gateways") && d["gateways"].is_array())
            for (const Json& g : d["gateways"]) report().add(g);
          // Already on stderr: into the document only.
          if (d.contains("error") && d["error"].is_object())
            report().note(d["error"].value("code", failCode),
                          d["error"].value("message", std::string()));
        }
      }
      if (c.timedOut) {
        // The message shows whole seconds: a limit of 2500 ms reads as 2 s.
        one = report().fail(failCode,
                            "the exchange did not end within " + std::to_string(limitMs / 1000) +
                                " s and was stopped",
                            &gateways[i]);
      } else if (WIFSIGNALED(c.status)) {
        one = report().fail(
            failCode, "the exchange broke off (signal " + std::to_string(WTERMSIG(c.status)) + ")",
            &gateways[i]);
      } else {
        one = WIFEXITED(c.status) ? WEXITSTATUS(c.status) : failCode;
      }
    }
    closeFd(c.out);
    closeFd(c.err);
    closeFd(c.doc);
    closeFd(c.res);
    // Keeps the first nonzero status in list order, not in order of finishing: 0, 8, 3 returns 8.
    // An empty list returns 0.
    if (rc == 0) rc = one;
  }
  return rc;
}

}  // namespace vornet
