/*
 * Tests the message queue, the timers, the worker threads and the clock they share. A recording
 * window notes each message with its arrival time while the test thread serves the queue through
 * runUntil, a sleep or a join. Tests on the virtual clock can demand exact times because waiting
 * moves the clock; the others run on real time and use generous limits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Dispatcher.h"
#include "platform/Thread.h"
#include "platform/Window.h"

namespace {

struct Received {
  plat::UINT msg;
  plat::WPARAM w;
  plat::LPARAM l;
  plat::Millis at;
};

// Stores each message before calling the optional hook. It returns w + 1, so a synchronous sender
// can tell that the answer came from this handler.
class RecordingWindow : public plat::Window {
 public:
  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM w, plat::LPARAM l) override {
    got.push_back({msg, w, l, plat::nowMs()});
    if (onMessage) onMessage(msg, w, l);
    return static_cast<plat::LRESULT>(w + 1);
  }
  std::vector<Received> got;
  std::function<void(plat::UINT, plat::WPARAM, plat::LPARAM)> onMessage;
};

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { plat::useVirtualClock(true, 2); }
  // The clock setting is global, so it is switched back after each test, even one ended by a
  // failed ASSERT.
  void TearDown() override { plat::useVirtualClock(false); }
};

TEST(Dispatcher, MessagesFromSeveralThreadsKeepEachSendersOrder) {
  RecordingWindow wnd;
  constexpr int kPerThread = 500;
  std::vector<std::thread> senders;
  for (int t = 0; t < 3; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        plat::postMessage(&wnd, plat::WM_USER + 1 + t, static_cast<plat::WPARAM>(i), 0);
    });
  }
  for (auto& s : senders) s.join();
  ASSERT_TRUE(plat::runUntil([&] { return wnd.got.size() == 3 * kPerThread; }, 5000));
  int next[3] = {0, 0, 0};
  for (const auto& r : wnd.got) {
    int t = static_cast<int>(r.msg - plat::WM_USER - 1);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, 3);
    EXPECT_EQ(r.w, static_cast<plat::WPARAM>(next[t])) << "sender " << t;
    // Continues from the value received, so one lost message is reported once and not again for
    // every later one.
    next[t] = static_cast<int>(r.w) + 1;
  }
}

TEST(Dispatcher, MessagesForADestroyedWindowAreDropped) {
  auto wnd = std::make_unique<RecordingWindow>();
  RecordingWindow other;
  plat::postMessage(wnd.get(), plat::WM_USER, 1, 0);
  plat::postMessage(&other, plat::WM_USER, 2, 0);
  // The window goes away while its message is still queued. The message for the other window was
  // posted later, so its arrival shows that the queue got past the first one.
  wnd.reset();
  ASSERT_TRUE(plat::runUntil([&] { return !other.got.empty(); }, 2000));
  EXPECT_EQ(other.got.size(), 1u);
}

TEST_F(VirtualClock, TimerRestartedWithANewPeriodFiresAtTheNewPeriod) {
  RecordingWindow wnd;
  plat::Millis start = plat::nowMs();
  plat::setTimer(&wnd, 1124, 500);
  ASSERT_TRUE(plat::runUntil([&] { return wnd.got.size() == 1; }, 5000));
  EXPECT_EQ(wnd.got[0].msg, plat::WM_TIMER);
  EXPECT_EQ(wnd.got[0].w, 1124u);
  EXPECT_EQ(wnd.got[0].at - start, 500);

  plat::Millis restart = plat::nowMs();
  plat::setTimer(&wnd, 1124, 200);  // same id: restarted with the new period
  // One tick from the first period plus three at the new one. All three gaps are checked, so a
  // leftover 500 ms period would show.
  ASSERT_TRUE(plat::runUntil([&] { return wnd.got.size() == 4; }, 5000));
  EXPECT_EQ(wnd.got[1].at - restart, 200);
  EXPECT_EQ(wnd.got[2].at - wnd.got[1].at, 200);
  EXPECT_EQ(wnd.got[3].at - wnd.got[2].at, 200);

  EXPECT_TRUE(plat::killTimer(&wnd, 1124));
  // The timer is already gone, so the second call has nothing to stop and returns false.
  EXPECT_FALSE(plat::killTimer(&wnd, 1124));
  // The condition never holds, so this lets the full 2000 ms pass, enough for ten more ticks if
  // the timer were still alive.
  plat::runUntil([] { return false; }, 2000);
  EXPECT_EQ(wnd.got.size(), 4u);
}

TEST_F(VirtualClock, TwoTimersOfOneWindowCarryTheirIds) {
  RecordingWindow wnd;
  plat::setTimer(&wnd, 1125, 200);
  plat::setTimer(&wnd, 1132, 500);
  // Runs the whole second; a tick due exactly at the limit is still delivered, which is why both
  // counts include 1000.
  plat::runUntil([] { return false; }, 1000);
  int n1125 = 0, n1132 = 0;
  for (auto& r : wnd.got) {
    EXPECT_EQ(r.msg, plat::WM_TIMER);
    if (r.w == 1125) ++n1125;
    if (r.w == 1132) ++n1132;
  }
  EXPECT_EQ(n1125, 5);  // 200, 400, 600, 800, 1000
  EXPECT_EQ(n1132, 2);  // 500, 1000
  EXPECT_EQ(n1125 + n1132, static_cast<int>(wnd.got.size()));
  plat::killTimer(&wnd, 1125);
  plat::killTimer(&wnd, 1132);
}

TEST_F(VirtualClock, AWorkersSleepFollowsTheVirtualClock) {
  plat::Millis start = plat::nowMs();
  // Atomic because the worker writes it while the test thread reads it.
  std::atomic<plat::Millis> wokeAt{0};
  plat::Worker worker([&](plat::Worker&) {
    plat::sleepMs(43000);
    wokeAt = plat::nowMs();
  });
  // Waiting here is what moves the virtual clock on for the sleeping worker; the 60000 ms limit is
  // virtual time too.
  ASSERT_TRUE(plat::runUntil([&] { return worker.finished(); }, 60000));
  EXPECT_EQ(wokeAt.load() - start, 43000);
}

TEST_F(VirtualClock, ASleepOnTheWindowThreadMovesTheClock) {
  plat::bindToCurrentThread();
  plat::Millis start = plat::nowMs();
  // No runUntil is involved: a sleep on the bound window thread has to advance the clock by
  // itself, 20 times 1000 ms.
  for (int i = 0; i < 20; ++i) plat::sleepMs(1000);
  EXPECT_EQ(plat::nowMs() - start, 20000);
}

// Switching the virtual clock off, after it ran ahead of real time, must neither silence the
// running timers until real time catches up nor leave a worker waiting for a clock that no
// longer moves.
TEST(Dispatcher, LeavingTheVirtualClockKeepsTimersAndSleepersGoing) {
  plat::bindToCurrentThread();
  plat::useVirtualClock(true, 2);
  plat::sleepMs(3600 * 1000);  // the virtual clock is now an hour ahead of real time
  RecordingWindow wnd;
  plat::setTimer(&wnd, 1126, 100);
  std::atomic<bool> slept{false};
  plat::Worker worker([&](plat::Worker&) {
    plat::sleepMs(200);  // a virtual sleep that nothing on the window thread advances
    slept = true;
  });
  // Real time, to let the worker get into its virtual sleep before the clock is switched.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  plat::useVirtualClock(false);

  const plat::Millis start = plat::nowMs();
  EXPECT_TRUE(plat::runUntil([&] { return !wnd.got.empty() && slept.load(); }, 3000));
  // Far less than the hour by which the virtual clock was ahead, so neither the timer nor the
  // sleeper waited for real time to catch up.
  EXPECT_LT(plat::nowMs() - start, 1500);
  ASSERT_FALSE(wnd.got.empty());
  EXPECT_EQ(wnd.got[0].msg, plat::WM_TIMER);
  EXPECT_EQ(wnd.got[0].w, 1126u);
  plat::killTimer(&wnd, 1126);
  worker.join();
}

TEST(Dispatcher, JoiningAWorkerServesItsSynchronousCalls) {
  plat::bindToCurrentThread();
  RecordingWindow wnd;
  std::atomic<plat::LRESULT> result{0};
  std::atomic<bool> called{false};
  auto worker = std::make_unique<plat::Worker>([&](plat::Worker& self) {
    // Waits for the window thread's answer, which is 41 + 1 from the recording window.
    result = plat::sendMessage(&wnd, plat::WM_USER + 11, 41, 0);
    plat::invokeOnWindowThread([&] { called = plat::onWindowThread(); });
    while (!self.stopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  // A plain sleep that serves no messages, so the worker's synchronous call is normally still
  // waiting when join starts.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  worker->requestStop();
  worker->join();  // would deadlock if the window thread stopped serving messages
  EXPECT_EQ(result.load(), 42);
  EXPECT_TRUE(called.load());
  // Only the sent message reached windowProc; the function passed to invokeOnWindowThread ran
  // without showing up there.
  ASSERT_EQ(wnd.got.size(), 1u);
  EXPECT_EQ(wnd.got[0].msg, plat::WM_USER + 11);
}

}  // namespace
