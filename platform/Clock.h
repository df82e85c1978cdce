#pragma once
// Time for the dispatcher, timers and sleeps. Real by default; tests may switch to a virtual
// clock that jumps ahead whenever the window thread has nothing to do, so long waits (restart
// wait, rediscovery rounds) run the same code paths in a fraction of the time.
#include <cstdint>

namespace plat {

using Millis = std::int64_t;

// Milliseconds on the current clock (monotonic; virtual when the virtual clock is on).
Millis nowMs();

// Virtual clock: `settleMs` is the real time the loop must have been idle before it jumps to
// the next deadline, so that replies from real peers on real sockets still arrive in order.
void useVirtualClock(bool on, Millis settleMs = 15);

// Sleep on the current clock. On the window thread a virtual sleep advances the clock; on a
// worker it waits until the window thread's loop has moved the clock past the deadline.
void sleepMs(Millis ms);

}  // namespace plat
