#include "platform/Dispatcher.h"

#include <poll.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/DispatcherInternal.h"
#include "platform/LingerPolicy.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/Window.h"

namespace plat {
namespace {

Millis realNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct SyncCall {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  LRESULT result = 0;
};

struct Message {
  HWND wnd = nullptr;
  UINT msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::function<void()> call;  // a queued call instead of a window message
  std::shared_ptr<SyncCall> sync;
};

struct Timer {
  unsigned period = 0;
  Millis due = 0;
};

struct Watch {
  int fd = -1;
  HWND wnd = nullptr;
  UINT msg = 0;
  long events = 0;
  bool readArmed = false;
  bool writeWanted = false;
  // What the waiter (the host's notifiers, or the headless loop's poll list) watches: a re-arm
  // it will notice by itself needs no wake-up.
  bool waiterRead = false;
  bool waiterWrite = false;
  unsigned lingerUs = 0;  // see setReadLinger
  LingerPolicy linger;
  long long handledAtUs = 0;  // when the last lingering handler returned (0: none yet)
  // Whether a read (write) readiness is to be reported now.
  bool wantsRead() const { return readArmed && (events & FD_READ); }
  bool wantsWrite() const { return writeWanted && (events & FD_WRITE); }
};

class Core {
 public:
  Core() { m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

  std::mutex m;
  std::condition_variable clockCv;  // virtual sleepers wait here
  std::unordered_set<Window*> windows;
  std::deque<Message> queue;
  std::map<std::pair<HWND, UINT>, Timer> timers;
  std::map<SOCKET, Watch> watches;
  bool watchSetChanged = true;     // a watch came or went since the host last read watchedFds()
  std::multiset<Millis> sleepers;  // virtual deadlines of sleeping workers
  std::thread::id windowThread;
  bool threadBound = false;
  bool virtualClock = false;
  Millis settleMs = 15;
  Millis virtualNow = 0;
  Millis lastActivityReal = 0;
  std::function<void(int)> socketClosing;

  int wakeFd() const { return m_wakeFd; }
  void wake() {
    std::uint64_t one = 1;
    ssize_t r = ::write(m_wakeFd, &one, sizeof one);
    (void)r;
  }
  void drainWake() {
    std::uint64_t v;  // one read empties an eventfd counter
    ssize_t r = ::read(m_wakeFd, &v, sizeof v);
    (void)r;
  }
  Millis now() const { return virtualClock ? virtualNow : realNowMs(); }
  void renewWake() {
    ::close(m_wakeFd);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  }

 private:
  int m_wakeFd = -1;
};

Core& core() {
  static Core* c = new Core;  // never destroyed: workers may still post during exit
  return *c;
}

void bindIfUnbound(Core& c) {
  if (!c.threadBound) {
    c.windowThread = std::this_thread::get_id();
    c.threadBound = true;
  }
}

LRESULT deliver(HWND wnd, UINT msg, WPARAM w, LPARAM l) {
  {
    std::lock_guard lock(core().m);
    if (!core().windows.count(wnd)) return 0;
  }
  return wnd->windowProc(msg, w, l);
}

void finishSync(const std::shared_ptr<SyncCall>& sync, LRESULT r) {
  if (!sync) return;
  std::lock_guard lock(sync->m);
  sync->result = r;
  sync->done = true;
  sync->cv.notify_all();
}

// The armed descriptors to poll, with the socket each stands for; recorded as the waiter's view
// when `asWaiter`.
void armedFds(Core& c, std::vector<pollfd>& fds, std::vector<SOCKET>& socks, bool asWaiter) {
  std::lock_guard lock(c.m);
  for (auto& [s, w] : c.watches) {
    short ev = 0;
    if (w.wantsRead()) ev |= POLLIN;
    if (w.wantsWrite()) ev |= POLLOUT;
    if (asWaiter) {
      w.waiterRead = (ev & POLLIN) != 0;
      w.waiterWrite = (ev & POLLOUT) != 0;
    }
    if (!ev) continue;
    fds.push_back({w.fd, ev, 0});
    socks.push_back(s);
  }
}

// Queues a notification for each ready descriptor (from `first` on) and disarms it until the
// next receive (read) or would-block send (write).
bool queueReady(Core& c, const std::vector<pollfd>& fds, const std::vector<SOCKET>& socks,
                size_t first) {
  bool any = false;
  std::lock_guard lock(c.m);
  for (size_t i = first; i < fds.size(); ++i) {
    short re = fds[i].revents;
    if (!re) continue;
    SOCKET s = socks[i - first];
    auto it = c.watches.find(s);
    if (it == c.watches.end()) continue;
    Watch& w = it->second;
    if ((re & (POLLIN | POLLERR)) && w.readArmed) {
      w.readArmed = false;
      c.queue.push_back({w.wnd, w.msg, s, makeSelectParam(FD_READ, 0), {}, {}});
      any = true;
    }
    if ((re & POLLOUT) && w.writeWanted) {
      w.writeWanted = false;
      c.queue.push_back({w.wnd, w.msg, s, makeSelectParam(FD_WRITE, 0), {}, {}});
      any = true;
    }
  }
  return any;
}

// Readiness of the watched sockets, checked without waiting.
bool collectSocketEvents(Core& c) {
  std::vector<pollfd> fds;
  std::vector<SOCKET> socks;
  armedFds(c, fds, socks, false);
  if (fds.empty()) return false;
  if (::poll(fds.data(), fds.size(), 0) <= 0) return false;
  return queueReady(c, fds, socks, 0);
}

// Earliest virtual deadline (timers, sleepers); -1 when none.
Millis nextDeadlineLocked(Core& c) {
  Millis next = -1;
  for (auto& [k, t] : c.timers)
    if (next < 0 || t.due < next) next = t.due;
  if (!c.sleepers.empty() && (next < 0 || *c.sleepers.begin() < next)) next = *c.sleepers.begin();
  return next;
}

// The posted messages and notifications queued when it starts, in order (later ones wait for
// the next round). Returns true when anything was delivered.
bool deliverQueued(Core& c) {
  size_t n;
  {
    std::lock_guard lock(c.m);
    n = c.queue.size();
  }
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    Message msg;
    {
      std::lock_guard lock(c.m);
      if (c.queue.empty()) break;
      msg = std::move(c.queue.front());
      c.queue.pop_front();
    }
    any = true;
    if (msg.call) {
      msg.call();
      finishSync(msg.sync, 0);
    } else {
      finishSync(msg.sync, deliver(msg.wnd, msg.msg, msg.wParam, msg.lParam));
    }
  }
  return any;
}

// Each due timer fires once and is rescheduled from now (no catch-up); `any` notes the round's
// activity for the virtual clock's settle time. Returns true when a timer fired.
bool fireDueTimers(Core& c, bool any) {
  std::vector<std::pair<HWND, UINT>> due;
  {
    std::lock_guard lock(c.m);
    Millis now = c.now();
    for (auto& [k, t] : c.timers)
      if (t.due <= now) due.push_back(k);
    if (any && due.empty()) c.lastActivityReal = realNowMs();
  }
  if (due.empty()) return false;
  for (auto& k : due) {
    {
      std::lock_guard lock(c.m);
      auto it = c.timers.find(k);
      if (it == c.timers.end() || it->second.due > c.now()) continue;  // killed or restarted
      it->second.due = c.now() + it->second.period;
    }
    deliver(k.first, WM_TIMER, k.second, 0);
  }
  std::lock_guard lock(c.m);
  c.lastActivityReal = realNowMs();
  return true;
}

// One round: socket events (polled unless the caller has just queued them), the posted messages
// that were queued at the start, due timers. Returns true when anything was delivered.
bool dispatchRound(Core& c, bool pollSockets = true) {
  if (pollSockets) collectSocketEvents(c);
  bool any = deliverQueued(c);
  return fireDueTimers(c, any) || any;
}

// With the virtual clock, an idle loop jumps to the next deadline once it has been quiet for
// the settle time, so peers on real sockets still get their turn. With nothing scheduled the
// clock does not jump; it follows real time (see runUntil).
bool advanceVirtualIfIdle(Core& c, Millis limit) {
  std::lock_guard lock(c.m);
  if (!c.virtualClock || !c.queue.empty()) return false;
  if (realNowMs() - c.lastActivityReal < c.settleMs) return false;
  Millis next = nextDeadlineLocked(c);
  if (next < 0) return false;
  if (limit >= 0 && next > limit) next = limit;
  if (next <= c.virtualNow) return false;
  c.virtualNow = next;
  c.lastActivityReal = realNowMs();
  c.clockCv.notify_all();
  return true;
}

// Real milliseconds to wait before the next round; -1: until woken.
Millis waitTime(Core& c, Millis limit) {
  std::lock_guard lock(c.m);
  if (!c.queue.empty()) return 0;
  Millis next = nextDeadlineLocked(c);
  if (c.virtualClock && next >= 0) {
    if (next <= c.virtualNow) return 0;
    Millis quiet = c.settleMs - (realNowMs() - c.lastActivityReal);
    return std::max<Millis>(quiet, 1);
  }
  if (limit >= 0 && (next < 0 || next > limit)) next = limit;
  if (next < 0) return -1;
  return std::max<Millis>(next - c.now(), 0);
}

// Waits for the wake descriptor, an armed socket or `ms`, and queues what became ready, so the
// next round need not poll again.
void waitForActivity(Core& c, Millis ms) {
  std::vector<pollfd> fds{{c.wakeFd(), POLLIN, 0}};
  std::vector<SOCKET> socks;
  armedFds(c, fds, socks, true);
  int timeout = ms < 0 ? 1000 : static_cast<int>(std::min<Millis>(ms, 1000));
  if (::poll(fds.data(), fds.size(), timeout) <= 0) return;
  if (fds[0].revents) c.drainWake();
  queueReady(c, fds, socks, 1);
}

}  // namespace

// ---- internal hooks for the socket layer ----
namespace detail {
void registerSocket(SOCKET s, int fd) {
  (void)s;
  (void)fd;
}
void unregisterSocket(SOCKET s) {
  Core& c = core();
  int fd = -1;
  std::function<void(int)> hook;
  {
    std::lock_guard lock(c.m);
    auto it = c.watches.find(s);
    if (it == c.watches.end()) return;
    UINT msg = it->second.msg;
    fd = it->second.fd;
    c.watches.erase(it);
    c.watchSetChanged = true;
    std::erase_if(c.queue,
                  [&](const Message& m) { return !m.call && m.msg == msg && m.wParam == s; });
    if (c.threadBound && c.windowThread == std::this_thread::get_id()) hook = c.socketClosing;
  }
  if (hook) {
    hook(fd);
  } else {
    c.wake();  // the host re-reads watchedFds() on the window thread
  }
}
void rearmRead(SOCKET s) {
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    auto it = c.watches.find(s);
    if (it == c.watches.end() || it->second.readArmed) return;
    it->second.readArmed = true;
    // Re-armed by the handler of its own notification, the usual case: the waiter still
    // watches it, so waking the loop would only cost a write and a read per datagram.
    if (it->second.waiterRead) return;
  }
  c.wake();
}
void wantWrite(SOCKET s) {
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    auto it = c.watches.find(s);
    if (it == c.watches.end()) return;
    it->second.writeWanted = true;
    if (it->second.waiterWrite) return;
  }
  c.wake();
}
}  // namespace detail

// ---- windows ----
Window::Window() {
  std::lock_guard lock(core().m);
  core().windows.insert(this);
}

Window::~Window() {
  Core& c = core();
  std::vector<std::shared_ptr<SyncCall>> orphaned;
  {
    std::lock_guard lock(c.m);
    c.windows.erase(this);
    std::erase_if(c.timers, [&](const auto& kv) { return kv.first.first == this; });
    for (auto it = c.watches.begin(); it != c.watches.end();)
      if (it->second.wnd == this) {
        it = c.watches.erase(it);
        c.watchSetChanged = true;
      } else {
        ++it;
      }
    for (auto it = c.queue.begin(); it != c.queue.end();) {
      if (!it->call && it->wnd == this) {
        if (it->sync) orphaned.push_back(it->sync);
        it = c.queue.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : orphaned) finishSync(s, 0);
}

// ---- clock ----
Millis nowMs() {
  std::lock_guard lock(core().m);
  return core().now();
}

void useVirtualClock(bool on, Millis settleMs) {
  Core& c = core();
  std::lock_guard lock(c.m);
  if (on && !c.virtualClock) {
    c.virtualNow = realNowMs();
    // Running timers keep their distance from now on the new clock.
  } else if (!on && c.virtualClock) {
    // The virtual clock may have run far ahead of real time: running timers keep their
    // distance from now, or they would stay silent until real time caught up.
    Millis shift = realNowMs() - c.virtualNow;
    for (auto& [k, t] : c.timers) t.due += shift;
  }
  c.virtualClock = on;
  c.settleMs = settleMs;
  // Workers in a virtual sleep wait for the clock; without it they go back to real time.
  c.clockCv.notify_all();
}

void sleepMs(Millis ms) {
  Core& c = core();
  std::unique_lock lock(c.m);
  if (!c.virtualClock) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  if (c.threadBound && std::this_thread::get_id() == c.windowThread) {
    // The window thread does nothing else while it sleeps, so its sleep is the clock moving.
    c.virtualNow += ms;
    c.lastActivityReal = realNowMs();
    c.clockCv.notify_all();
    return;
  }
  Millis deadline = c.virtualNow + ms;
  auto it = c.sleepers.insert(deadline);
  lock.unlock();
  c.wake();
  lock.lock();
  c.clockCv.wait(lock, [&] { return !c.virtualClock || c.virtualNow >= deadline; });
  c.sleepers.erase(it);
  if (!c.virtualClock && c.virtualNow < deadline) {
    // The virtual clock was switched off meanwhile: sleep the rest in real time.
    Millis rest = deadline - c.virtualNow;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(rest));
  }
}

// ---- messages ----
void postMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    c.queue.push_back({wnd, msg, wParam, lParam, {}, {}});
  }
  c.wake();
}

LRESULT sendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Core& c = core();
  if (onWindowThread()) return deliver(wnd, msg, wParam, lParam);
  auto sync = std::make_shared<SyncCall>();
  {
    std::lock_guard lock(c.m);
    if (!c.windows.count(wnd)) return 0;
    c.queue.push_back({wnd, msg, wParam, lParam, {}, sync});
  }
  c.wake();
  std::unique_lock lock(sync->m);
  sync->cv.wait(lock, [&] { return sync->done; });
  return sync->result;
}

void invokeOnWindowThread(const std::function<void()>& fn) {
  Core& c = core();
  if (onWindowThread()) {
    fn();
    return;
  }
  auto sync = std::make_shared<SyncCall>();
  {
    std::lock_guard lock(c.m);
    c.queue.push_back({nullptr, 0, 0, 0, fn, sync});
  }
  c.wake();
  std::unique_lock lock(sync->m);
  sync->cv.wait(lock, [&] { return sync->done; });
}

// ---- timers ----
void setTimer(HWND wnd, UINT id, unsigned periodMs) {
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    bindIfUnbound(c);
    unsigned period = std::max(periodMs, 1u);
    c.timers[{wnd, id}] = Timer{period, c.now() + period};
  }
  c.wake();
}

bool killTimer(HWND wnd, UINT id) {
  std::lock_guard lock(core().m);
  return core().timers.erase({wnd, id}) > 0;
}

bool timerActive(HWND wnd, UINT id) {
  std::lock_guard lock(core().m);
  return core().timers.count({wnd, id}) > 0;
}

// ---- asynchronous select ----
bool asyncSelect(SOCKET s, HWND wnd, UINT msg, long events) {
  int fd = net::fdOf(s);
  if (fd < 0) return false;
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    c.watchSetChanged = true;
    if (events == 0) {
      c.watches.erase(s);
      return true;
    }
    Watch w;
    w.fd = fd;
    w.wnd = wnd;
    w.msg = msg;
    w.events = events;
    w.readArmed = (events & FD_READ) != 0;
    // A socket that can send reports so once, as soon as it is selected for writing.
    w.writeWanted = (events & FD_WRITE) != 0;
    c.watches[s] = w;
  }
  c.wake();
  return true;
}

// ---- the loop ----
void bindToCurrentThread() {
  std::lock_guard lock(core().m);
  core().windowThread = std::this_thread::get_id();
  core().threadBound = true;
}

bool onWindowThread() {
  std::lock_guard lock(core().m);
  return core().threadBound && core().windowThread == std::this_thread::get_id();
}

void dispatchPending() {
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    bindIfUnbound(c);
  }
  if (!dispatchRound(c)) advanceVirtualIfIdle(c, -1);
}

namespace {

constexpr long kLingerBudgetUs = 4000;  // the host's loop runs at least this often

long long steadyUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Marks the socket on `fd` notified for `write` (or read) and says whether it goes to its window
// at once (nothing queued before it) or was queued; false when it is not armed for that.
bool takeReady(Core& c, int fd, bool write, HWND* wnd, UINT* msg, SOCKET* sock, bool* now) {
  std::lock_guard lock(c.m);
  bindIfUnbound(c);
  for (auto& [s, w] : c.watches) {
    if (w.fd != fd) continue;
    if (!(write ? w.wantsWrite() : w.wantsRead())) return false;
    (write ? w.writeWanted : w.readArmed) = false;
    *now = c.queue.empty() && c.windows.count(w.wnd) > 0;
    if (*now) {
      *wnd = w.wnd;
      *msg = w.msg;
      *sock = s;
    } else {
      c.queue.push_back({w.wnd, w.msg, s, makeSelectParam(write ? FD_WRITE : FD_READ, 0), {}, {}});
    }
    return true;
  }
  return false;
}

long threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long>(ts.tv_sec) * 1000000L + ts.tv_nsec / 1000;
}

// After its handler, a lingering socket's next datagram may be waited for here, briefly, while
// nothing else is pending: a lock-step peer's reply then skips the host's loop. The socket's
// policy says whether and how; Return when nothing is to be waited for.
LingerPolicy::Plan lingerFor(Core& c, SOCKET sock, int fd, long long since) {
  std::lock_guard lock(c.m);
  if (c.virtualClock || !c.queue.empty()) return {};
  auto it = c.watches.find(sock);
  if (it == c.watches.end() || it->second.fd != fd || !it->second.wantsRead() ||
      it->second.lingerUs == 0)
    return {};
  long left = kLingerBudgetUs - static_cast<long>(steadyUs() - since);
  if (left <= 0) return {};
  Millis next = nextDeadlineLocked(c);
  if (next >= 0) {
    Millis toNext = next - c.now();
    if (toNext <= 0) return {};
    left = std::min<long>(left, static_cast<long>(toNext) * 1000);
  }
  return it->second.linger.plan(left);
}

// A lingering socket's handler is called at `calledUs` (`host`: for a datagram the host's loop
// delivered, whose wait its policy did not see) and returned at `handledUs`.
void noteHandled(Core& c, SOCKET sock, long long calledUs, long long handledUs, bool host) {
  std::lock_guard lock(c.m);
  auto it = c.watches.find(sock);
  if (it == c.watches.end() || it->second.lingerUs == 0) return;
  Watch& w = it->second;
  if (host && w.handledAtUs > 0)
    w.linger.noteHostReply(static_cast<long>(calledUs - w.handledAtUs));
  w.handledAtUs = handledUs;
}

void noteWait(Core& c, SOCKET sock, const LingerPolicy::Plan& p, long waitedUs, long cpuUs,
              bool got) {
  std::lock_guard lock(c.m);
  auto it = c.watches.find(sock);
  if (it != c.watches.end()) it->second.linger.noteWait(p, waitedUs, cpuUs, got);
}

// Waits up to `us` for `fds` (ppoll's result), the first `spinUs` of it without sleeping: a
// thread that sleeps is woken a scheduler's (on a virtual machine, a hypervisor's) wake-up
// later than its datagram came, often longer than the round trip itself.
int waitLingering(pollfd* fds, nfds_t n, unsigned us, unsigned spinUs) {
  if (spinUs > 0) {
    const long long until = steadyUs() + spinUs;
    timespec zero{0, 0};
    do {
      const int r = ::ppoll(fds, n, &zero, nullptr);
      if (r != 0) return r;
      // Whatever else is ready to run on this CPU (the peer itself, when it shares it) goes
      // first: a spin must not hold back the reply it waits for.
      sched_yield();
    } while (steadyUs() < until);
    us = us > spinUs ? us - spinUs : 0;
    if (us == 0) return 0;
  }
  timespec ts{0, static_cast<long>(us) * 1000};
  return ::ppoll(fds, n, &ts, nullptr);
}

}  // namespace

void dispatchReady(int fd, bool write) {
  Core& c = core();
  HWND wnd = nullptr;
  UINT msg = 0;
  SOCKET sock = 0;
  bool now = false;
  bool any = takeReady(c, fd, write, &wnd, &msg, &sock, &now) && now;
  // What the handler posts waits for the next round, as in any round.
  if (now) {
    const LPARAM param = makeSelectParam(write ? FD_WRITE : FD_READ, 0);
    const long long called = write ? 0 : steadyUs();
    wnd->windowProc(msg, sock, param);
    const long long start = steadyUs();
    long long handled = start;
    if (!write) noteHandled(c, sock, called, handled, true);
    for (LingerPolicy::Plan p; !write && (p = lingerFor(c, sock, fd, start)).waitUs > 0;) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {c.wakeFd(), POLLIN, 0}};
      const long cpu0 = p.measure ? threadCpuUs() : 0;
      const int r = waitLingering(fds, 2, p.waitUs, p.spinUs);
      const long long seen = steadyUs();
      const long cpu = p.measure ? threadCpuUs() - cpu0 : -1;
      const bool got = r > 0 && !fds[1].revents && (fds[0].revents & (POLLIN | POLLERR));
      // A wait the wake-up descriptor ended says nothing about the peer.
      if (r == 0 || got) noteWait(c, sock, p, static_cast<long>(seen - handled), cpu, got);
      if (!got) break;
      if (!takeReady(c, fd, false, &wnd, &msg, &sock, &now)) break;
      if (!now) break;  // queued behind something: the round below delivers it
      wnd->windowProc(msg, sock, param);
      handled = steadyUs();
      noteHandled(c, sock, seen, handled, false);
    }
  }
  any = deliverQueued(c) || any;
  if (!fireDueTimers(c, any) && !any) advanceVirtualIfIdle(c, -1);
}

void setReadLinger(SOCKET s, unsigned microseconds, unsigned spinMicroseconds) {
  Core& c = core();
  std::lock_guard lock(c.m);
  auto it = c.watches.find(s);
  if (it == c.watches.end()) return;
  Watch& w = it->second;
  w.lingerUs = std::min(microseconds, 1000000u);
  w.linger = LingerPolicy(w.lingerUs, spinMicroseconds);
  w.handledAtUs = 0;
}

void clearWake() { core().drainWake(); }

void processEvents() {
  clearWake();
  dispatchPending();
}

bool runUntil(const std::function<bool()>& done, Millis timeoutMs) {
  Core& c = core();
  {
    std::lock_guard lock(c.m);
    bindIfUnbound(c);
  }
  Millis deadline = nowMs() + timeoutMs;
  bool justWaited = false;
  bool result = false;
  for (;;) {
    // After a wait, its poll has queued the ready sockets already: one poll per datagram.
    bool any = dispatchRound(c, !justWaited);
    justWaited = false;
    if (done()) {
      result = true;
      break;
    }
    if (nowMs() >= deadline) break;
    // After a round that delivered something the wait below returns at once when anything is
    // ready or queued, so it is not polled twice.
    if (!any && advanceVirtualIfIdle(c, deadline)) continue;
    Millis before = realNowMs();
    waitForActivity(c, waitTime(c, deadline));
    justWaited = true;
    std::lock_guard lock(c.m);
    if (c.virtualClock && nextDeadlineLocked(c) < 0) {
      // Nothing scheduled: only real peers can make progress, so time passes as it really does.
      c.virtualNow += realNowMs() - before;
    }
  }
  // This loop may have run inside a host's own (a join on the window thread): what it watched
  // is not what the host watches, and it may have taken the host's wake-up. Let the host look.
  {
    std::lock_guard lock(c.m);
    for (auto& [s, w] : c.watches) w.waiterRead = w.waiterWrite = false;
    c.watchSetChanged = true;
  }
  c.wake();
  return result;
}

bool watchedFdsChanged() {
  std::lock_guard lock(core().m);
  if (core().watchSetChanged) return true;
  for (auto& [s, w] : core().watches) {
    if (w.wantsRead() != w.waiterRead || w.wantsWrite() != w.waiterWrite) return true;
  }
  return false;
}

void watchedFds(const std::function<void(const WatchedFd&)>& visit) {
  std::vector<WatchedFd> out;
  {
    std::lock_guard lock(core().m);
    core().watchSetChanged = false;
    for (auto& [s, w] : core().watches) {
      bool r = w.wantsRead();
      bool wr = w.wantsWrite();
      // The host watches what it is told here until it asks again.
      w.waiterRead = r;
      w.waiterWrite = wr;
      if (r || wr) out.push_back({w.fd, r, wr});
    }
  }
  for (auto& f : out) visit(f);
}

int wakeFd() { return core().wakeFd(); }

void resetAfterFork() {
  Core& c = core();
  std::lock_guard lock(c.m);
  c.renewWake();
  c.watches.clear();
  c.timers.clear();
  c.queue.clear();
  c.watchSetChanged = true;
}

void setSocketClosingHook(std::function<void(int fd)> hook) {
  std::lock_guard lock(core().m);
  core().socketClosing = std::move(hook);
}

Millis msUntilNextDeadline() { return waitTime(core(), -1); }

// ---- workers ----
Worker::Worker(std::function<void(Worker&)> body)
    : m_thread([this, body = std::move(body)] {
        body(*this);
        m_done.store(true);
        core().wake();
      }) {}

Worker::~Worker() {
  requestStop();
  join();
}

void Worker::join() {
  if (!m_thread.joinable()) return;
  if (onWindowThread()) {
    // Keep serving the window thread's messages: the worker may be waiting in sendMessage.
    while (!m_done.load()) runUntil([&] { return m_done.load(); }, 1000);
  }
  m_thread.join();
}

}  // namespace plat
