#include "platform/LingerPolicy.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::LingerPolicy;
using Mode = LingerPolicy::Mode;

// What each kind of wait costs on the imagined machine (microseconds): the wall time from the
// handler's return to the datagram seen, and the thread's CPU.
struct Machine {
  long sleepWall, sleepCpu, spinWall, spinCpu;
};

struct Counts {
  int ret = 0, sleep = 0, spin = 0;
};

// `n` waits with the whole budget left, each answered as `m` says.
Counts run(LingerPolicy& p, int n, const Machine& m, long budgetUs = 4000) {
  Counts c;
  for (int i = 0; i < n; ++i) {
    const LingerPolicy::Plan plan = p.plan(budgetUs);
    switch (plan.mode) {
      case Mode::Return:
        ++c.ret;
        p.noteHostReply(m.sleepWall + 30);  // the host's loop is woken a little later still
        break;
      case Mode::Sleep:
        ++c.sleep;
        EXPECT_EQ(plan.spinUs, 0u);
        p.noteWait(plan, m.sleepWall, plan.measure ? m.sleepCpu : -1, true);
        break;
      case Mode::Spin:
        ++c.spin;
        EXPECT_GT(plan.spinUs, 0u);
        EXPECT_LE(plan.spinUs, plan.waitUs);
        p.noteWait(plan, m.spinWall, plan.measure ? m.spinCpu : -1, true);
        break;
    }
  }
  return c;
}

// A fast client on another CPU: spinning through its round trip costs more CPU than a wake-up.
constexpr Machine kWakeUpIsCheap{60, 8, 40, 40};
// A wake-up dearer than the round trip in both wall time and CPU (a hypervisor's).
constexpr Machine kWakeUpIsDear{120, 30, 40, 20};

TEST(LingerPolicy, ANewPeerIsWaitedForAsleepWithTheWholeBudget) {
  LingerPolicy p(4000, 200);
  const LingerPolicy::Plan plan = p.plan(3000);
  EXPECT_EQ(plan.mode, Mode::Sleep);
  EXPECT_EQ(plan.waitUs, 3000u);
  EXPECT_EQ(plan.spinUs, 0u);
  EXPECT_EQ(LingerPolicy().plan(4000).mode, Mode::Return);  // no linger set
  EXPECT_EQ(p.plan(0).mode, Mode::Return);                  // nothing left of the budget
}

// A wait that would end before the reply adds a second sleep to the host's: such a peer is
// not waited for, one that answers well within the time left is.
TEST(LingerPolicy, APeerSlowerThanTheTimeLeftIsNotWaitedFor) {
  struct Case {
    long replyUs, budgetUs;
    Mode want;
  } cases[] = {
      {150, 4000, Mode::Sleep},    {1000, 4000, Mode::Sleep}, {1000, 1100, Mode::Return},
      {2000, 2000, Mode::Return},  {2500, 4000, Mode::Sleep}, {5000, 4000, Mode::Return},
      {10000, 4000, Mode::Return},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.replyUs) + " us, " + std::to_string(c.budgetUs) + " us left");
    LingerPolicy p(4000, 200);
    for (int i = 0; i < 20; ++i) p.noteHostReply(c.replyUs);
    EXPECT_EQ(p.plan(c.budgetUs).mode, c.want);
  }
}

// A slow peer goes back to being waited for as soon as it answers faster; a timed-out wait (a
// lost datagram) makes the next waits wary until quick replies come again.
TEST(LingerPolicy, FollowsThePeersPaceBothWays) {
  LingerPolicy p(4000, 200);
  for (int i = 0; i < 20; ++i) p.noteHostReply(5000);
  EXPECT_EQ(p.plan(4000).mode, Mode::Return);
  for (int i = 0; i < 20; ++i) p.noteHostReply(500);
  LingerPolicy::Plan plan = p.plan(4000);
  ASSERT_EQ(plan.mode, Mode::Sleep);
  p.noteWait(plan, 4000, -1, false);  // timed out
  EXPECT_EQ(p.plan(2000).mode, Mode::Return);
  Counts c = run(p, 20, {500, 8, 500, 500});
  EXPECT_EQ(p.plan(2000).mode, Mode::Sleep);
  EXPECT_EQ(c.spin, 0);  // 500 us is beyond the 200 us that may be spun
  // A reply after a second or more is a new exchange: it leaves the pace alone.
  p.noteHostReply(3000000);
  EXPECT_EQ(p.plan(2000).mode, Mode::Sleep);
}

// Spinning is tried now and then, and kept only where it cost no more CPU than sleeping and
// saw the datagram no later.
TEST(LingerPolicy, SpinsOnlyWhereSpinningHasBeenSeenToPay) {
  {
    SCOPED_TRACE("a cheap wake-up");
    LingerPolicy p(4000, 200);
    run(p, 100, kWakeUpIsCheap);
    const Counts c = run(p, 1280, kWakeUpIsCheap);
    EXPECT_EQ(c.ret, 0);
    EXPECT_EQ(c.spin, 1280 / LingerPolicy::kTryEvery);  // only the tries
    EXPECT_FALSE(p.spinPays());
  }
  {
    SCOPED_TRACE("a dear wake-up");
    LingerPolicy p(4000, 200);
    run(p, 100, kWakeUpIsDear);
    const Counts c = run(p, 1280, kWakeUpIsDear);
    EXPECT_EQ(c.sleep, 1280 / LingerPolicy::kTryEvery);
    EXPECT_TRUE(p.spinPays());
  }
  {
    SCOPED_TRACE("spinning that saves wall time but costs more CPU");
    LingerPolicy p(4000, 200);
    run(p, 1000, {120, 10, 40, 40});
    EXPECT_FALSE(p.spinPays());
  }
  {
    SCOPED_TRACE("no spin allowed");
    LingerPolicy p(4000, 0);
    EXPECT_EQ(run(p, 500, kWakeUpIsDear).sleep, 500);
  }
}

// The machine changes under a transfer (the client comes to share the CPU, a neighbour's load
// goes): the policy follows, within a thousand blocks (half a MiB), both ways.
TEST(LingerPolicy, FollowsTheMachineWhenItChanges) {
  LingerPolicy p(4000, 200);
  run(p, 300, kWakeUpIsDear);
  ASSERT_TRUE(p.spinPays());
  run(p, 300, kWakeUpIsCheap);
  EXPECT_FALSE(p.spinPays());
  EXPECT_LE(run(p, 1280, kWakeUpIsCheap).spin, 1280 / LingerPolicy::kTryEvery);
  run(p, 1000, kWakeUpIsDear);
  EXPECT_TRUE(p.spinPays());
}

}  // namespace
