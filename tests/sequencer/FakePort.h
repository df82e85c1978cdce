/*
 * Most calls append a line to one ordered log, and some also keep their details in fields of their
 * own. Questions are answered straight from public fields, so a test sets those before the call
 * that asks. In these methods the clock moves only in run() and restartWait(), so nothing waits in
 * real time. run() hands timer ticks and posted messages back to the sequencer, which may call the
 * port again from inside them. timers and m_next must hold the same ids, which is why setTimer()
 * and killTimer() change both.
 */
#pragma once
// A SequencerPort that records what the sequencer does, answers its questions from fields the
// test sets, and runs its timers and posted messages on a clock of its own.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/sequencer/CommandSequencer.h"
#include "link/Vornet_lib.h"

namespace seqtest {

struct Sent {
  std::uint8_t command;
  bool addressed;
  std::int64_t at;  // the fake clock, ms
};

class FakePort : public SequencerPort {
 public:
  // ---- answers ----
  bool closeOk = true;
  bool selected = true;
  bool loginOk = true;
  bool entryFound = true;
  bool sheetSaved = false;
  bool empty = true;  // the registry
  plat::Answer answer = plat::Answer::Ok;

  // ---- what happened ----
  std::vector<std::string> log;  // every call, in order
  std::vector<Sent> sent;
  std::vector<std::string> boxes;  // "text|caption"
  std::map<unsigned, bool> buttons;
  std::string status = "<unset>";
  int cursorDepth = 0;
  int socketsOpen = 0;
  std::int64_t now = 0;
  std::map<unsigned, unsigned> timers;  // id -> period
  std::deque<unsigned> posts;
  std::int32_t cmdState[CMD_STATE_SLOTS] = {};  // as the view's setup exchange holds them

  bool closeSocket() override {
    log.push_back("close");
    if (!closeOk) return false;
    // Set to 0 rather than decremented, so one successful close accounts for every earlier open. A
    // refused close is logged but leaves the count alone.
    socketsOpen = 0;
    return true;
  }
  void openSocket() override {
    log.push_back("open");
    ++socketsOpen;
  }
  void send(std::uint8_t command, bool addressed) override {
    log.push_back("send " + std::to_string(command));
    sent.push_back({command, addressed, now});
  }
  void setTimer(unsigned id, unsigned periodMs) override {
    log.push_back("timer " + std::to_string(id));
    timers[id] = periodMs;
    // Setting a running id again restarts its wait from now: a 500 ms timer set at 200 is next due
    // at 700.
    m_next[id] = now + periodMs;
  }
  void killTimer(unsigned id) override {
    log.push_back("kill " + std::to_string(id));
    timers.erase(id);
    m_next.erase(id);
  }
  void post(unsigned msg) override {
    log.push_back("post " + std::to_string(msg));
    posts.push_back(msg);
  }
  plat::Answer messageBox(const std::string& text, const std::string& caption, plat::Icon,
                          plat::Buttons) override {
    log.push_back("box " + text);
    boxes.push_back(text + "|" + caption);
    return answer;
  }
  void clearList() override { log.push_back("clearList"); }
  bool registryEmpty() override { return empty; }
  void clearRegistry() override { log.push_back("clearRegistry"); }
  void listReady() override { log.push_back("listReady"); }
  void repaintView() override { log.push_back("repaint"); }
  void enableButton(unsigned id, bool enable) override { buttons[id] = enable; }
  void showNotFoundReason() override { log.push_back("reason"); }
  void setStatusText(const std::string& text) override {
    log.push_back("status " + text);
    status = text;
  }
  void beginWaitCursor() override { ++cursorDepth; }
  void restoreWaitCursor() override {}
  void endWaitCursor() override {
    if (cursorDepth > 0) --cursorDepth;
  }
  bool selectDevice(bool) override {
    log.push_back("select");
    // Goes into boxes directly, so this box has no "box" line in log, unlike one shown through
    // messageBox().
    if (!selected) boxes.push_back("Have to select one device|Error");
    return selected;
  }
  bool promptLogin() override {
    log.push_back("login");
    return loginOk;
  }
  bool lookUpEntry() override {
    log.push_back("lookup");
    return entryFound;
  }
  bool openConfigureSheet() override {
    log.push_back("sheet");
    return sheetSaved;
  }
  void saveToFile() override { log.push_back("saveToFile"); }
  void startDeviceAction(int action) override { log.push_back("action " + std::to_string(action)); }
  void restartWait(int seconds) override {
    log.push_back("wait " + std::to_string(seconds));
    // The wait is over at once. Timers that fall due during it do not tick here but in the next
    // run().
    now += 1000 * seconds;
  }
  void startRediscovery() override { log.push_back("rediscover"); }

  // Sends of one command.
  std::vector<Sent> sentOf(std::uint8_t command) const {
    std::vector<Sent> out;
    for (const Sent& s : sent)
      if (s.command == command) out.push_back(s);
    return out;
  }
  bool timerRunning(unsigned id) const { return timers.count(id) != 0; }
  bool enabled(unsigned id) const {
    auto it = buttons.find(id);
    // A button that was never enabled or disabled counts as disabled.
    return it != buttons.end() && it->second;
  }
  void clearRecords() {
    log.clear();
    sent.clear();
    boxes.clear();
  }

  // Runs the clock for `ms`: due timers tick in order of their deadlines, each tick followed by
  // the messages it posted (the sequencer's own ones are handed back to it).
  void run(CommandSequencer& seq, std::int64_t ms) {
    // Example: with a 300 ms timer set at 0, run(seq, 1000) ticks at 300, 600 and 900 and leaves
    // now at 1000; the deadline 1200 waits for the next run.
    const std::int64_t end = now + ms;
    // The bound ends the loop even for a timer with period 0, which would stay due for ever.
    for (int guard = 0; guard < 100000; ++guard) {
      deliverPosts(seq);
      auto due = std::min_element(m_next.begin(), m_next.end(),
                                  [](auto& a, auto& b) { return a.second < b.second; });
      if (due == m_next.end() || due->second > end) break;
      now = due->second;
      // The next deadline is set before the tick because the sequencer may kill this timer in it,
      // which erases the entry that due points to.
      due->second += timers[due->first];
      seq.timer(due->first);
    }
    now = end;
  }
  void deliverPosts(CommandSequencer& seq) {
    while (!posts.empty()) {
      // The message is removed before it is handled, and the loop tests the queue afresh, so one
      // posted by the handler is delivered in the same call.
      unsigned msg = posts.front();
      posts.pop_front();
      if (msg == WM_CONFIGURE_READY) seq.configureReady();
    }
  }

 private:
  std::map<unsigned, std::int64_t> m_next;
};

}  // namespace seqtest
