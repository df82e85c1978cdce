/*
 * Builds and removes the test network by running the tools/vlan script under bash, and runs
 * programs inside its namespaces. Script calls and run() go through runCollect(), which waits for
 * the child and gathers its output, while spawn() leaves the child running and records it in
 * m_children until wait() reaps it. Both fork through startChild(), which joins the namespace in
 * the child, so the test process itself stays where it is. The run id made in the constructor
 * links everything: nsName() builds namespace names from it, and the destructor passes it to the
 * script for teardown.
 */
#include "tests/support/VirtualLan.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "tests/support/UdpReadiness.h"

namespace {

std::atomic<int> g_runCounter{0};
// Descriptor of the namespace this thread came from, or -1 while it has not entered one. It is per
// thread because setns() moves only the calling thread.
thread_local int t_homeNs = -1;

int openNs(const std::string& ns) {
  return ::open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
}

// Turns a waitpid() status into one number the way a shell does: exit 3 gives 3, death by SIGKILL
// (9) gives 128 + 9 = 137.
int exitStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Forks and execs argv; the child joins netns nsFd when >= 0 and gets outFd/errFd as its
// stdout/stderr when >= 0. Everything the child needs is prepared before fork().
pid_t startChild(int nsFd, const std::vector<std::string>& argv, int outFd, int errFd) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers refer to the caller's strings, which outlive the exec; execv() takes non-const
  // pointers but does not write through them.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Opened close-on-exec like the other descriptors here. dup2() clears that flag on its copy, so
  // after the exec the program keeps 0, 1 and 2 but not the originals.
  int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  pid_t pid = ::fork();
  if (pid == 0) {
    // A child that cannot join the namespace must not run in the wrong one, so it exits with 126.
    // A failed exec exits with 127. The caller sees both as exit statuses, not as a failed start.
    if (nsFd >= 0 && ::setns(nsFd, CLONE_NEWNET) != 0) ::_exit(126);
    if (devNull >= 0) ::dup2(devNull, 0);
    if (outFd >= 0) ::dup2(outFd, 1);
    if (errFd >= 0) ::dup2(errFd, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (devNull >= 0) ::close(devNull);
  return pid;
}

// Runs argv to its end, collecting its output; -1 on timeout (the child is killed).
int runCollect(int nsFd, const std::vector<std::string>& argv, std::string* out, std::string* err,
               std::chrono::milliseconds timeout) {
  int po[2], pe[2];
  // Close-on-exec keeps these pipes out of children started by other threads; a stray copy of a
  // write end would delay end of file.
  if (::pipe2(po, O_CLOEXEC) != 0) return -1;
  if (::pipe2(pe, O_CLOEXEC) != 0) {
    ::close(po[0]);
    ::close(po[1]);
    return -1;
  }
  // The parent's write ends are closed straight after the fork, because read() reports end of file
  // only once no writer is left.
  pid_t pid = startChild(nsFd, argv, po[1], pe[1]);
  ::close(po[1]);
  ::close(pe[1]);
  if (pid < 0) {
    ::close(po[0]);
    ::close(pe[0]);
    return -1;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{po[0], POLLIN, 0}, {pe[0], POLLIN, 0}};
  std::string* sinks[2] = {out, err};
  int open = 2;
  bool timedOut = false;
  // Reads both pipes side by side, so a child that fills one cannot block while the parent waits
  // on the other. The loop ends when both reach end of file, and the time left is recomputed each
  // round, so steady output does not extend the timeout.
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    int n = ::poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        if (sinks[i]) sinks[i]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll() ignores an entry with a negative descriptor, which retires this pipe while the
        // other is still read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  // The kill comes before waitpid(), which would otherwise block for as long as the child kept
  // running.
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return timedOut ? -1 : exitStatus(status);
}

// A variable that is set but empty counts as unset.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

}  // namespace

std::string VirtualLan::vlanScript() {
#ifdef VORNET_SOURCE_DIR
  return envOr("VORNET_SOURCE_DIR", VORNET_SOURCE_DIR) + "/tools/vlan";
#else
  return envOr("VORNET_SOURCE_DIR", ".") + "/tools/vlan";
#endif
}

std::string VirtualLan::binary(const std::string& name) {
#ifdef VORNET_BINARY_DIR
  return envOr("VORNET_BIN", std::string(VORNET_BINARY_DIR) + "/bin") + "/" + name;
#else
  return envOr("VORNET_BIN", "bin") + "/" + name;
#endif
}

bool VirtualLan::available(std::string* whyNot) {
  static std::once_flag once;
  static bool ok = false;
  static std::string why;
  // The check runs once per process; later calls get the stored answer and reason without starting
  // the script again.
  std::call_once(once, [] {
    if (::geteuid() != 0) {
      why = "the virtual LAN needs root (network namespaces); not running as root";
      return;
    }
    std::string out, err;
    int rc =
        runCollect(-1, {"/bin/bash", vlanScript(), "check"}, &out, &err, std::chrono::seconds(20));
    ok = rc == 0;
    if (!ok) {
      why = "the virtual LAN cannot be built here: " +
            (err.empty() ? "tools/vlan check exited " + std::to_string(rc) : err);
      while (!why.empty() && why.back() == '\n') why.pop_back();
    }
  });
  if (!ok && whyNot) *whyNot = why;
  return ok;
}

VirtualLan::VirtualLan(int gateways) : m_gateways(gateways) {
  // The pid separates test processes running at the same time and the counter separates LANs
  // within one: process 4711 gets "t4711x0", then "t4711x1".
  m_run = "t" + std::to_string(::getpid()) + "x" + std::to_string(g_runCounter++);
  std::string out;
  int rc = runCollect(-1, {"/bin/bash", vlanScript(), "up", m_run, std::to_string(gateways)}, &out,
                      &m_error, std::chrono::seconds(120));
  // Failure is reported through ok() and error() rather than an exception, so the destructor still
  // runs and tears down whatever the script had built.
  m_ok = rc == 0;
  if (!m_ok && m_error.empty()) m_error = "tools/vlan up exited " + std::to_string(rc);
}

// Setting m_gatewaysA is what makes hostAddress() use the multi-LAN addresses; m_gatewaysB stays
// -1, which tells it there is no third LAN.
VirtualLan::VirtualLan(const TwoLans& lans)
    : m_gateways(lans.gatewaysA + lans.gatewaysB), m_gatewaysA(lans.gatewaysA) {
  m_run = "t" + std::to_string(::getpid()) + "x" + std::to_string(g_runCounter++);
  std::string out;
  int rc = runCollect(-1,
                      {"/bin/bash", vlanScript(), "up2", m_run, std::to_string(lans.gatewaysA),
                       std::to_string(lans.gatewaysB), lans.defaultRoute ? "default" : "none"},
                      &out, &m_error, std::chrono::seconds(120));
  m_ok = rc == 0;
  if (!m_ok && m_error.empty()) m_error = "tools/vlan up2 exited " + std::to_string(rc);
}

VirtualLan::VirtualLan(const ThreeLans& lans)
    : m_gateways(lans.gatewaysA + lans.gatewaysB + lans.gatewaysC),
      m_gatewaysA(lans.gatewaysA),
      m_gatewaysB(lans.gatewaysB) {
  m_run = "t" + std::to_string(::getpid()) + "x" + std::to_string(g_runCounter++);
  std::string out;
  int rc = runCollect(-1,
                      {"/bin/bash", vlanScript(), "up3", m_run, std::to_string(lans.gatewaysA),
                       std::to_string(lans.gatewaysB), std::to_string(lans.gatewaysC),
                       lans.defaultRoute ? "default" : "none"},
                      &out, &m_error, std::chrono::seconds(120));
  m_ok = rc == 0;
  if (!m_ok && m_error.empty()) m_error = "tools/vlan up3 exited " + std::to_string(rc);
}

// The script's error text is appended to m_error, behind anything the constructor left there; ok()
// keeps its value.
bool VirtualLan::attach(const std::string& host, const std::string& ifName, const std::string& addr,
                        const std::string& bridge) {
  std::string out;
  const int rc =
      runCollect(-1, {"/bin/bash", vlanScript(), "attach", m_run, host, ifName, addr, bridge}, &out,
                 &m_error, std::chrono::seconds(60));
  return rc == 0;
}

std::string VirtualLan::hostAddress(const std::string& host) const {
  if (m_gatewaysA < 0) return address(host);
  if (host == "pc") return "10.1.0.200";
  if (host == "pc1") return "192.168.7.200";
  if (host == "pc2" && m_gatewaysB >= 0) return "172.16.9.200";
  if (host.size() > 2 && host.compare(0, 2, "gw") == 0) {
    int k = std::atoi(host.c_str() + 2);
    if (k <= m_gatewaysA) return "10.1.0." + std::to_string(k);
    if (m_gatewaysB < 0 || k <= m_gatewaysA + m_gatewaysB) return "192.168.7." + std::to_string(k);
    return "172.16.9." + std::to_string(k);
  }
  return "";
}

uint32_t VirtualLan::hostAddressN(const std::string& host) const {
  // The zeroed address stays 0 when the host is unknown and there is nothing to parse.
  in_addr a{};
  ::inet_pton(AF_INET, hostAddress(host).c_str(), &a);
  return a.s_addr;
}

VirtualLan::~VirtualLan() {
  for (pid_t pid : m_children) stop(pid);
  if (t_homeNs >= 0) leave();
  std::string out, err;
  // Runs whether or not the LAN came up; the script's output is collected only to keep it out of
  // the test log.
  runCollect(-1, {"/bin/bash", vlanScript(), "down", m_run}, &out, &err, std::chrono::seconds(60));
}

std::string VirtualLan::nsName(const std::string& host) const { return "vn-" + m_run + "-" + host; }

std::string VirtualLan::gatewayHost(int k) { return "gw" + std::to_string(k); }

std::string VirtualLan::address(const std::string& host) {
  if (host == "pc") return "192.168.0.200";
  if (host.size() > 2 && host.compare(0, 2, "gw") == 0) return "192.168.0." + host.substr(2);
  return "";
}

uint32_t VirtualLan::addressN(const std::string& host) {
  in_addr a{};
  ::inet_pton(AF_INET, address(host).c_str(), &a);
  return a.s_addr;
}

void VirtualLan::enter(const std::string& host) {
  int fd = openNs(nsName(host));
  if (fd < 0) return;
  // The home namespace is saved before the move and only on the first enter(), so going from one
  // host to another still lets leave() return to the start. /proc/thread-self is needed because
  // the process's main thread may be in a different namespace.
  if (t_homeNs < 0) t_homeNs = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  ::setns(fd, CLONE_NEWNET);
  ::close(fd);
}

void VirtualLan::leave() {
  if (t_homeNs < 0) return;
  ::setns(t_homeNs, CLONE_NEWNET);
  ::close(t_homeNs);
  t_homeNs = -1;
}

int VirtualLan::udpSocket(const std::string& host, uint16_t bindPort, bool broadcast) const {
  int result = -1;
  std::string ns = nsName(host);
  // A socket belongs to the namespace it was created in, so a throwaway thread makes the move and
  // the caller's thread never leaves its own. join() makes result safe to read afterwards.
  std::thread worker([&] {
    int nsFd = openNs(ns);
    if (nsFd < 0) return;
    int rc = ::setns(nsFd, CLONE_NEWNET);
    ::close(nsFd);
    if (rc != 0) return;
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (broadcast) ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // With port 0 the socket is left unbound, and the kernel picks a port when it first sends.
    if (bindPort != 0) {
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_port = htons(bindPort);
      sa.sin_addr.s_addr = htonl(INADDR_ANY);
      if (::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(s);
        return;
      }
    }
    result = s;
  });
  worker.join();
  return result;
}

pid_t VirtualLan::spawn(const std::string& host, const std::vector<std::string>& argv,
                        const std::string& logFile) {
  int nsFd = openNs(nsName(host));
  if (nsFd < 0) return -1;
  int logFd = -1;
  if (!logFile.empty())
    logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // Both streams share one appending descriptor, so they land in the log in the order written. If
  // the log could not be opened, logFd is -1 and the child inherits the test's output.
  pid_t pid = startChild(nsFd, argv, logFd, logFd);
  ::close(nsFd);
  if (logFd >= 0) ::close(logFd);
  if (pid > 0) m_children.push_back(pid);
  return pid;
}

pid_t VirtualLan::startGateway(int k, const std::vector<std::string>& extra,
                               const std::string& logFile) {
  std::vector<std::string> argv{binary("gatewayd"), "--index", std::to_string(k)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  pid_t pid = spawn(gatewayHost(k), argv, logFile);
  if (pid <= 0) return -1;
  // A gateway that starts but does not bind in time also gives -1; its pid remains in m_children.
  return vtest::waitForUdpPort(pid, 777) ? pid : -1;
}

bool VirtualLan::kill(pid_t pid, int sig) const { return ::kill(pid, sig) == 0; }

int VirtualLan::wait(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    // A reaped pid is dropped from m_children, since the system may give the number to another
    // process. On a timeout it stays listed and can be waited for again.
    if (r == pid) {
      std::erase(m_children, pid);
      return exitStatus(status);
    }
    if (r < 0 && errno != EINTR) {
      std::erase(m_children, pid);
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int VirtualLan::stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  // A process that dies of the SIGTERM gives 128 + 15 = 143, one that handles it gives its own
  // exit status.
  int rc = wait(pid, std::chrono::seconds(2));
  if (rc == -1) {
    ::kill(pid, SIGKILL);
    rc = wait(pid, std::chrono::seconds(5));
  }
  return rc;
}

int VirtualLan::run(const std::string& host, const std::vector<std::string>& argv, std::string* out,
                    std::chrono::milliseconds timeout, std::string* err) {
  int nsFd = openNs(nsName(host));
  if (nsFd < 0) return -1;
  // runCollect() reaps this child itself, so it never enters m_children.
  int rc = runCollect(nsFd, argv, out, err, timeout);
  ::close(nsFd);
  return rc;
}
