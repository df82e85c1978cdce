#pragma once
// A firmware upgrade after its request has gone out, as one sequence on the window thread: the
// wait for the gateway's TFTP request, the transfer (run by the TftpEngine), the pause while
// the gateway starts programming, and the programming phase's status polls until the gateway
// reports a code, answers a discovery again, or the cycles run out. It sleeps nowhere: each
// wait is a delay handed to the port's schedule(), after which the front end calls
// timerFired(). The Upgrade Firmware dialog and `vornet upgrade` are its two front ends.
#include <cstdint>
#include <string>

#include "core/firmware/TftpEngine.h"

// How an upgrade ended.
enum class UpgradeEnd {
  Finished,   // programmed ("Programming... Done") or a status code reported by the gateway
  NoRequest,  // the gateway never asked for the file
  NotBack,    // the gateway did not come back within the programming phase's cycles
  Unknown,    // two devices answered a status poll differently: the outcome is not known
};

// What the sequence asks of its front end.
class UpgradePort {
 public:
  virtual ~UpgradePort() = default;
  // A plain setup command addressed to the gateway in ThisDevice_mem (broadcast).
  virtual void sendCommand(std::uint8_t command) = 0;
  virtual void statusText(const std::string& text) = 0;
  // The programming phase's bar: position 0, step 1.
  virtual void progressRange(int low, std::int64_t high) = 0;
  virtual void progressSteps(int n) = 0;
  // Call timerFired() once `ms` have passed (replacing any call still due).
  virtual void schedule(int ms) = 0;
  virtual void ended(UpgradeEnd how) = 0;
  // Each cycle begins (the dialog restores its wait cursor).
  virtual void cycleBegins() {}
  // The last block has been acknowledged, before its status text is shown.
  virtual void transferCompleted() {}
};

class UpgradeSequence {
 public:
  static constexpr int kCycles = 200;      // programming phase: about one second each
  static constexpr int kRequestWaits = 5;  // seconds to wait for the gateway's TFTP request
  static constexpr int kRequestWaitMs = 1000;
  static constexpr int kProgramPauseMs = 2000;  // after the transfer, before the first poll
  static constexpr int kPollReplyMs = 200;      // for the status reply after each poll
  static constexpr int kCycleRestMs = 800;      // the rest of a cycle
  // The window timer a front end runs schedule() on (beside the engine's 1234).
  static constexpr unsigned kTimerId = 1235;

  UpgradeSequence(UpgradePort& port, TftpEngine& engine) : m_port(port), m_engine(engine) {}

  // Begins with the wait for the request; the engine is ready for it and the request is out.
  void start();
  // Ends the sequence without a word (the engine's Stop); a timer still due does nothing.
  void stop() { m_step = Step::Idle; }
  void timerFired();

  bool running() const { return m_step != Step::Idle; }
  // The code the sequence ended Finished with (146, or the gateway's status code).
  int finalCode() const { return m_finalCode; }
  int cycle() const { return m_cycle; }

 private:
  enum class Step { Idle, RequestWait, CycleRest, ProgramPause, PollReply };

  void cycleTop();
  void requestCame();
  void pollReplyDue();
  void showStatus(int code);
  void poll();
  void end(UpgradeEnd how);
  void wait(Step then, int ms);

  UpgradePort& m_port;
  TftpEngine& m_engine;
  Step m_step = Step::Idle;
  int m_cycle = 0;
  int m_waited = 0;
  int m_lastShown = 0;
  int m_finalCode = 0;
};
