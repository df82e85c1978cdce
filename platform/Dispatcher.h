#pragma once
// The window thread's message machinery: posted messages, window timers and the asynchronous
// select. Backend-neutral: the headless loop (runUntil) drives it with poll(), the Qt
// backend with QSocketNotifier and QTimer. One dispatcher per process; its thread is the thread
// that first pumps it (or that calls bindToCurrentThread()).
#include <functional>

#include "platform/Clock.h"
#include "platform/Types.h"

namespace plat {

// Any thread: queue a message; delivered on the window thread in posting order. Messages for
// a window destroyed meanwhile are dropped.
void postMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Any thread: deliver synchronously. On the window thread the procedure is called at once; from
// another thread the caller waits until the window thread has handled it. Returns 0 for a
// window that no longer exists.
LRESULT sendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Window thread. Setting an id that is running restarts it with the new period; WM_TIMER
// carries the id in wParam. killTimer returns false when no such timer ran.
void setTimer(HWND wnd, UINT id, unsigned periodMs);
bool killTimer(HWND wnd, UINT id);
bool timerActive(HWND wnd, UINT id);

// Bind a socket to a window: readiness arrives as `msg` with wParam = socket and lParam =
// event | error << 16. events = 0 cancels. A read event is reported once and re-armed by the
// next receive on that socket, so a handler that reads one datagram per message is never
// flooded; a write event is reported
// once after binding and again after a send that would have blocked. Returns false for an
// unknown socket.
bool asyncSelect(SOCKET s, HWND wnd, UINT msg, long events);

// For a lock-step peer whose next datagram follows within a round trip (a TFTP transfer): after
// the handler of this socket's read notification has received from it, a host that drives the
// loop from its own notifiers waits up to `microseconds` for the next datagram before returning
// to its loop, while nothing else is queued or due (4 ms at most in all, then the host's loop
// runs), so the reply skips the host's wake-up and event delivery. 0 (the default) turns it
// off; asyncSelect starts it anew at 0. The headless loop polls every socket itself.
// A peer whose replies take longer than the time left is not waited for (the host's loop then
// sleeps once, not twice). Up to `spinMicroseconds` of a wait may poll without sleeping, but
// only while that has been seen to cost no more CPU than sleeping and to be no slower (see
// LingerPolicy); otherwise each wait is one blocking wait.
void setReadLinger(SOCKET s, unsigned microseconds, unsigned spinMicroseconds = 0);

// Run the window thread's loop (headless backend). runUntil returns true when `done` became
// true, false when `timeoutMs` (on the current clock) passed first. processEvents handles what
// is ready now without waiting.
bool runUntil(const std::function<bool()>& done, Millis timeoutMs);
void processEvents();

// Make the calling thread the window thread (done implicitly by the first pump).
void bindToCurrentThread();
bool onWindowThread();

// Run a function on the window thread, synchronously (the caller waits; at once when already
// on the window thread).
void invokeOnWindowThread(const std::function<void()>& fn);

// For a backend that drives the loop from its own event loop (the Qt backend): wakeFd() turns
// readable whenever something changed that the host cannot see by itself (a post, a timer, a
// socket to watch anew); the host then calls clearWake() and dispatchPending(), or
// dispatchReady() for a socket its notifier saw ready, and re-reads watchedFds() and
// msUntilNextDeadline() after each. A socket re-armed while the host still watches it (its own
// handler received from it) does not wake the host.
struct WatchedFd {
  int fd;
  bool read;
  bool write;
};
void watchedFds(const std::function<void(const WatchedFd&)>& visit);
// False while what watchedFds() would tell is what it told last: the host may skip asking.
bool watchedFdsChanged();
int wakeFd();
// In a process just forked from a single-threaded one: a dispatcher of its own. The wake
// descriptor is shared with the parent (and every sibling), which would drain each other's
// wake-ups, so this one gets its own; the parent's sockets, timers and queued messages stay the
// parent's (its sockets' descriptors stay open here, unwatched).
void resetAfterFork();
Millis msUntilNextDeadline();  // real milliseconds until the host must call again; -1: none
void dispatchPending();        // deliver what is ready or due now (window thread)
// The same, told by the host that `fd` is ready to read (or write), without polling the
// sockets again: the host's notifier for one socket saw it ready.
void dispatchReady(int fd, bool write);
// Empties the wake descriptor; the host calls it when it saw the descriptor readable.
void clearWake();
// Called on the window thread when a watched socket is about to be closed there, before its
// descriptor goes: a host that watches descriptors itself must let go of this one at once, as a
// nested loop the handler runs next may poll before the host re-reads watchedFds().
void setSocketClosingHook(std::function<void(int fd)> hook);

}  // namespace plat
