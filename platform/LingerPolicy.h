#pragma once
// How a lingering socket (setReadLinger) waits for its lock-step peer's next datagram, decided
// from what the waits cost so far: no clock of its own, so its decisions can be replayed.
//
// A wait that ends before the datagram comes costs a second sleep in the host's loop, so a peer
// slower than the time left is not waited for at all: the handler returns to the host, whose
// loop then sleeps once. Otherwise the thread sleeps in one blocking wait. It spins (polls
// without sleeping) only while spinning has been seen to pay on this machine: its waits cost no
// more CPU than the sleeping ones and saw the datagram no later. A sleeping wait is woken a
// scheduler's (on a virtual machine, a hypervisor's) wake-up after its datagram came, which may
// exceed the round trip; whether that wake-up is dearer than polling through the round trip
// depends on the machine, the peer and who shares the CPU, so both are measured, and the mode
// not in use is tried now and then to keep its figures current.

namespace plat {

class LingerPolicy {
 public:
  enum class Mode {
    Return,  // back to the host's loop at once; its wait is the one sleep
    Sleep,   // one blocking wait, for up to `waitUs`
    Spin,    // poll for up to `spinUs`, then sleep for the rest of `waitUs`
  };
  struct Plan {
    Mode mode = Mode::Return;
    unsigned waitUs = 0;
    unsigned spinUs = 0;
    bool measure = false;  // worth the system calls that tell the wait's CPU
  };
  // One wait of `mode` in every `kTryEvery` is the other mode, while spinning is allowed.
  static constexpr int kTryEvery = 128;

  LingerPolicy() = default;
  // Waits of up to `lingerUs`, of which up to `spinUs` may spin.
  LingerPolicy(unsigned lingerUs, unsigned spinUs);

  // What to do with `budgetUs` left before the host's loop must run.
  Plan plan(long budgetUs);
  // A wait planned by plan() ended: after `waitedUs` (from the handler's return), costing
  // the thread `cpuUs` (< 0: not measured, see Plan::measure); `got`: the datagram came, else
  // the wait timed out (an interrupted wait is not noted).
  void noteWait(const Plan& plan, long waitedUs, long cpuUs, bool got);
  // A datagram the host's loop delivered, `replyUs` after the previous handler returned.
  void noteHostReply(long replyUs);

  long replyUs() const { return static_cast<long>(m_replyUs); }
  bool spinPays() const;

 private:
  struct Figures {
    double cpuUs = 0;  // thread CPU per wait that saw its datagram, a running average
    int cpuSamples = 0;
    double wallUs = 0;  // from the handler's return to the datagram seen, a running average
    int wallSamples = 0;
  };
  static void add(Figures& f, long wallUs, long cpuUs);
  static void addTo(double& avg, int& samples, long v);

  unsigned m_lingerUs = 0;
  unsigned m_spinUs = 0;
  double m_replyUs = 0;  // the peer's reply time, a running average (seen by either path)
  int m_replies = 0;
  Figures m_sleep;
  Figures m_spin;
  int m_waits = 0;  // waits planned, for the occasional try of the other mode
};

}  // namespace plat
