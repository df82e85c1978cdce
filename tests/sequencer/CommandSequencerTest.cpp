// The main view's sequencer on a fake port and a fake clock: what it sends, when, and what the
// operator sees, without a socket, a window or root.
#include "core/sequencer/CommandSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sequencer/CommandIds.h"
#include "link/Vornet_lib.h"
#include "tests/sequencer/FakePort.h"

namespace seqtest {
namespace {

constexpr unsigned kDeviceButtons[] = {32774, 32775, 32776, 32777, 32779, 32791, 32797, 32800};
const char kSaving[] = "Device Saving ... Please wait for a while ...";

// Time moves only inside port.run, so the tests can compare exact send times and stop one
// millisecond before a tick.
class SequencerTest : public ::testing::Test {
 protected:
  // The sends' times relative to the first one.
  static std::vector<std::int64_t> offsets(const std::vector<Sent>& sends) {
    // Sends at 1000 and 1500 become {0, 500}. An empty list gives an empty result, because front()
    // is read only inside the loop.
    std::vector<std::int64_t> out;
    for (const Sent& s : sends) out.push_back(s.at - sends.front().at);
    return out;
  }
  // One button in the other state is enough for false, so allButtons(false) means that all of them
  // are off and is not the opposite of allButtons(true).
  bool allButtons(bool enabled) {
    for (unsigned id : kDeviceButtons)
      if (port.enabled(id) != enabled) return false;
    return true;
  }
  // The library's reply handling marks a counter answered.
  void reply(int slot) { port.cmdState[slot] = -1; }
  // Finds one gateway, so that a command has something to act on.
  void listed() {
    // The 1000 ms cover both start-up rounds, so no discovery is left running. Clearing the
    // records afterwards lets a test compare the log from its first entry.
    port.empty = false;
    seq.startupDiscovery();
    port.run(seq, 1000);
    port.clearRecords();
  }

  FakePort port;
  // Must stay declared after port, since members are built in declaration order and this one is
  // built from it. The counters are shared: what reply() writes into cmdState is what the
  // sequencer reads at its next tick.
  CommandSequencer seq{port, port.cmdState};
};

TEST_F(SequencerTest, StartupDiscoverySendsTwoBroadcasts500msApartThenListsTheGateways) {
  port.empty = false;
  seq.startupDiscovery();
  // One millisecond short of the end: the broadcasts at 0 and 500 are out, but the list is still
  // held back. The single millisecond run further down brings the tick at 1000 that completes the
  // discovery.
  port.run(seq, 999);
  EXPECT_EQ(offsets(port.sentOf(CMD_DISCOVER)), (std::vector<std::int64_t>{0, 500}));
  EXPECT_EQ(std::find(port.log.begin(), port.log.end(), "listReady"), port.log.end())
      << "the list stays empty during the rounds";
  EXPECT_TRUE(port.timerRunning(TIMER_DISCOVERY));
  port.run(seq, 1);
  EXPECT_FALSE(port.timerRunning(TIMER_DISCOVERY));
  EXPECT_FALSE(port.sentOf(CMD_DISCOVER)[0].addressed);
  EXPECT_EQ(port.socketsOpen, 0);
  EXPECT_TRUE(allButtons(true));
  EXPECT_EQ(port.status, "");
  EXPECT_TRUE(port.boxes.empty());
  EXPECT_NE(std::find(port.log.begin(), port.log.end(), "listReady"), port.log.end());
  EXPECT_FALSE(seq.discovering());
}

TEST_F(SequencerTest, FindDeviceWithNoGatewaySendsSixBroadcasts200msApartThenNotFound) {
  seq.findDevice();
  EXPECT_EQ(port.cursorDepth, 1);
  EXPECT_TRUE(allButtons(false)) << "Find Device included";
  // The old socket is closed before the registry is emptied and a new one opened, so replies to an
  // earlier command cannot enter the fresh registry.
  EXPECT_EQ(port.log[0], "close");
  EXPECT_EQ(port.log[1], "clearRegistry");
  EXPECT_EQ(port.log[2], "open");
  // Six rounds of 200 ms: the last broadcast leaves at 1000, and the tick at 1200 finds nothing
  // and reports it.
  port.run(seq, 1200);
  EXPECT_EQ(offsets(port.sentOf(CMD_DISCOVER)),
            (std::vector<std::int64_t>{0, 200, 400, 600, 800, 1000}));
  EXPECT_EQ(port.boxes, std::vector<std::string>{"Not Found|Find Device"});
  // The reason beside it, once for the whole discovery, not per round.
  EXPECT_EQ(std::count(port.log.begin(), port.log.end(), "reason"), 1);
  auto reason = std::find(port.log.begin(), port.log.end(), "reason");
  ASSERT_NE(reason, port.log.end());
  // The next entry is read below, so it must exist. The reason has to come directly before the
  // box, because the box holds up the operator.
  ASSERT_NE(reason + 1, port.log.end());
  EXPECT_EQ(*(reason + 1), "box Not Found");
  EXPECT_FALSE(port.timerRunning(TIMER_DISCOVERY));
  EXPECT_EQ(port.socketsOpen, 0);
  EXPECT_EQ(port.cursorDepth, 0);
  EXPECT_TRUE(port.enabled(32774));
  // With an empty list only Find Device comes back on; the other commands need a gateway to act
  // on.
  EXPECT_FALSE(port.enabled(32775));

  // A socket that cannot be closed: Find Device does nothing.
  port.clearRecords();
  port.closeOk = false;
  seq.findDevice();
  // A log of "close" alone shows that the command gave up before it touched the registry, the
  // buttons or the cursor.
  EXPECT_EQ(port.log, std::vector<std::string>{"close"});
}

TEST_F(SequencerTest, ASilentGatewayGetsNineConfigRequestsIn1800msThenNoResponse) {
  listed();
  seq.readConfiguration(cmd::Configure);
  // The request goes out at once, after the timer has been started, so the first re-send is due
  // 200 ms later.
  EXPECT_EQ(port.log, (std::vector<std::string>{"close", "select", "login", "lookup", "open",
                                                "timer 1125", "send 2"}));
  EXPECT_TRUE(seq.readingConfiguration());
  // Requests leave at 0, 200 and so on up to 1600, which makes nine. The tick at 1800 finds no
  // answer and ends the read, so 2000 ms also shows that nothing follows.
  port.run(seq, 2000);
  auto sends = port.sentOf(CMD_GET_CONFIG);
  ASSERT_EQ(sends.size(), 9u);
  EXPECT_EQ(offsets(sends).back(), 1600);
  for (const Sent& s : sends) EXPECT_TRUE(s.addressed);
  EXPECT_EQ(port.boxes, std::vector<std::string>{"No response!|Command Timeout"});
  EXPECT_FALSE(port.timerRunning(TIMER_GET_CONFIG));
  EXPECT_FALSE(seq.readingConfiguration());
  EXPECT_EQ(port.socketsOpen, 0);
  EXPECT_TRUE(port.posts.empty());
}

TEST_F(SequencerTest, AnAnsweredReadGoesOnByThePendingCommandAtTheNextTick) {
  struct Case {
    unsigned command;
    std::vector<std::string> next;  // what follows the read's end
  } cases[] = {{cmd::Configure, {"post 1226", "sheet"}},
               {cmd::WanIp, {"post 1227"}},
               {cmd::SaveToFile, {"saveToFile"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    port.clearRecords();
    seq.readConfiguration(c.command);
    // Slot 1 is the counter of the configuration read. It is marked before the first tick, so the
    // tick at 200 ms ends the read instead of sending a second request.
    reply(1);
    port.run(seq, 200);
    EXPECT_EQ(port.sentOf(CMD_GET_CONFIG).size(), 1u);
    auto end = std::find(port.log.begin(), port.log.end(), "kill 1125");
    ASSERT_NE(end, port.log.end());
    std::vector<std::string> expected{"kill 1125", "close"};
    expected.insert(expected.end(), c.next.begin(), c.next.end());
    // Compares the whole rest of the log, so the order counts too: the timer stops and the socket
    // closes before the pending command goes on, and nothing else may follow.
    EXPECT_EQ(std::vector<std::string>(end, port.log.end()), expected);
    EXPECT_EQ(seq.pendingCommand(), c.command);
    EXPECT_TRUE(port.boxes.empty());
    port.posts.clear();
  }
}

TEST_F(SequencerTest, AReadThatCannotStartSendsNothing) {
  // The four flags are gates passed from left to right. Each row closes one gate, and its log ends
  // with the step that failed. No row reaches "open" or "timer 1125", so there is nothing to undo.
  struct Case {
    const char* name;
    bool close, select, login, entry;
    std::vector<std::string> log;
  } cases[] = {
      {"socket not closed", false, true, true, true, {"close"}},
      {"no selection", true, false, true, true, {"close", "select"}},
      {"login cancelled", true, true, false, true, {"close", "select", "login"}},
      {"no registry entry", true, true, true, false, {"close", "select", "login", "lookup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort p;
    CommandSequencer s(p, p.cmdState);
    p.closeOk = c.close;
    p.selected = c.select;
    p.loginOk = c.login;
    p.entryFound = c.entry;
    s.readConfiguration(cmd::Configure);
    p.run(s, 2000);
    EXPECT_EQ(p.log, c.log);
    EXPECT_TRUE(p.sent.empty());
    EXPECT_FALSE(s.readingConfiguration());
  }
}

TEST_F(SequencerTest, SavedSheetWritesOnceAckedOrThreeTimesThenWaits20Seconds) {
  listed();
  // Cancel in the sheet: nothing is written.
  seq.configureReady();
  EXPECT_EQ(port.log, std::vector<std::string>{"sheet"});

  for (bool acked : {true, false}) {
    SCOPED_TRACE(acked ? "acknowledged" : "unanswered");
    port.clearRecords();
    // The wait at the end of the previous round leaves every button off. Without this reset the
    // graying at the first re-send could not be told from that.
    for (unsigned id : kDeviceButtons) port.buttons[id] = true;
    port.sheetSaved = true;
    seq.configureReady();
    // The write has already gone out inside configureReady, so the answer is marked after it and
    // found by the tick at 200 ms.
    if (acked) reply(2);
    port.run(seq, 200);
    if (!acked) {
      EXPECT_FALSE(port.enabled(32775)) << "grayed at the first re-send";
      EXPECT_TRUE(port.enabled(32774));
      // Re-sends happen at 200 and 400, and the tick at 600 gives up, hence 200 ms above and 400
      // ms here.
      port.run(seq, 400);
    }
    auto writes = port.sentOf(CMD_SET_CONFIG);
    ASSERT_EQ(writes.size(), acked ? 1u : 3u);
    EXPECT_TRUE(writes[0].addressed);
    if (!acked) {
      EXPECT_EQ(offsets(writes), (std::vector<std::int64_t>{0, 200, 400}));
    }
    EXPECT_FALSE(port.timerRunning(TIMER_SET_CONFIG));
    EXPECT_TRUE(port.boxes.empty()) << "an unanswered write is not reported";
    // The restart wait: list emptied and repainted, every button off, registry emptied, a fresh
    // socket, the saving text and the wait cursor, 20 s, then the worker.
    auto wait = std::find(port.log.begin(), port.log.end(), "kill 1126");
    // From here on both cases must leave the same log: an unanswered write leads to the same
    // restart wait as an acknowledged one.
    ASSERT_NE(wait, port.log.end());
    EXPECT_EQ(std::vector<std::string>(wait, port.log.end()),
              (std::vector<std::string>{"kill 1126", "close", "close", "clearList", "repaint",
                                        "clearRegistry", "open", std::string("status ") + kSaving,
                                        "wait 20", "rediscover"}));
    EXPECT_TRUE(allButtons(false));
    EXPECT_EQ(port.cursorDepth, 1);
    EXPECT_EQ(port.socketsOpen, 1) << "the worker's socket";
    // The worker's last messages end the wait cursor and the text.
    seq.waitCursorMessage(1);
    EXPECT_EQ(port.cursorDepth, 0);
    // The text is overwritten with two spaces, not emptied as after a discovery.
    EXPECT_EQ(port.status, "  ");
  }
}

TEST_F(SequencerTest, FactoryResetAsksSendsOnceAndWaits15Seconds) {
  listed();
  // This step only checks the selection and asks for the follow-up action. The question and the
  // send belong to factoryResetConfirmed, which the test calls itself.
  seq.factoryReset();
  EXPECT_EQ(port.log, (std::vector<std::string>{"select", "action 2"}));

  // Cancelled: nothing sent, the list left alone.
  port.clearRecords();
  port.answer = plat::Answer::Cancel;
  seq.factoryResetConfirmed();
  // The socket is closed before the question is asked, and it stays closed when the operator
  // cancels.
  EXPECT_EQ(port.log,
            (std::vector<std::string>{"close", "box You will lose setting of this device."}));
  EXPECT_EQ(port.boxes[0], "You will lose setting of this device.|Factory Reset");

  port.clearRecords();
  port.answer = plat::Answer::Ok;
  seq.factoryResetConfirmed();
  auto resets = port.sentOf(CMD_FACTORY_RESET);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_TRUE(resets[0].addressed);
  EXPECT_NE(std::find(port.log.begin(), port.log.end(), "wait 15"), port.log.end());
  EXPECT_EQ(port.log.back(), "rediscover");
  EXPECT_TRUE(allButtons(false));
  // Its timer only ends at its first tick.
  ASSERT_TRUE(port.timerRunning(TIMER_FACTORY_RESET));
  EXPECT_EQ(port.timers[TIMER_FACTORY_RESET], 500u);
  port.run(seq, 500);
  EXPECT_FALSE(port.timerRunning(TIMER_FACTORY_RESET));
  EXPECT_EQ(port.sentOf(CMD_FACTORY_RESET).size(), 1u);
}

}  // namespace
}  // namespace seqtest

namespace seqtest {
namespace {

// A command started while a configuration read still re-sends stops that read first: no more
// CMD_GET_CONFIG, no "No response!" over the new command, and its timer cannot close the new
// command's socket.
TEST_F(SequencerTest, ANewCommandStopsAConfigurationReadInProgress) {
  struct Case {
    const char* name;
    // A lambda without captures converts to this plain function pointer, so each case starts its
    // command on the sequencer created for it.
    void (*start)(CommandSequencer&);
  } cases[] = {
      {"Find Device", [](CommandSequencer& s) { s.findDevice(); }},
      {"Factory Reset", [](CommandSequencer& s) { s.factoryReset(); }},
      {"a dialog of the view", [](CommandSequencer& s) { s.commandStarting(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort p;
    CommandSequencer s(p, p.cmdState);
    p.empty = false;
    s.readConfiguration(cmd::Configure);
    p.run(s, 1000);  // six requests out, three re-sends left
    ASSERT_EQ(p.sentOf(CMD_GET_CONFIG).size(), 6u);
    p.clearRecords();
    c.start(s);
    EXPECT_FALSE(s.readingConfiguration());
    // The timer has to go first. A tick after the close would still belong to the old read and act
    // on the new command's socket.
    EXPECT_EQ(p.log.front(), "kill 1125");
    EXPECT_EQ(p.log[1], "close");
    // Taken before time moves on, because the discovery closes its socket when it ends.
    const std::size_t opened = p.socketsOpen;
    // Longer than the 800 ms the old read had left and the 1200 ms of a discovery, so a surviving
    // timer would show itself.
    p.run(s, 3000);
    EXPECT_TRUE(p.sentOf(CMD_GET_CONFIG).empty());
    // The other commands may show boxes of their own; only the timeout of the stopped read is
    // ruled out.
    for (const std::string& box : p.boxes) EXPECT_NE(box, "No response!|Command Timeout");
    if (std::string(c.name) == "Find Device") {
      EXPECT_EQ(p.sentOf(CMD_DISCOVER).size(), 6u);
      EXPECT_EQ(opened, 1u);
      EXPECT_NE(std::find(p.log.begin(), p.log.end(), "listReady"), p.log.end());
    }
  }

  // Nothing runs: a command closes nothing extra.
  FakePort p;
  CommandSequencer s(p, p.cmdState);
  // With no read in progress there is no timer to stop, and the log must stay empty, without even
  // a "close".
  s.commandStarting();
  EXPECT_TRUE(p.log.empty());
}

// After any sequence of commands the wait cursor is off again once nothing runs.
TEST_F(SequencerTest, TheWaitCursorIsBalancedWhateverTheOrderOfCommands) {
  struct Case {
    const char* name;
    bool found;
    // Counts the presses after the first start, so "chosen four times" is 3. They come 300 ms
    // apart, while the discovery still runs.
    int findsDuringDiscovery;
  } cases[] = {{"found, chosen twice", true, 1},
               {"found, chosen four times", true, 3},
               {"not found, chosen twice", false, 1},
               {"at start-up", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePort p;
    CommandSequencer s(p, p.cmdState);
    p.empty = !c.found;
    // Start-up has its own rounds of 500 ms, so here Find Device interrupts a discovery of the
    // other kind.
    if (std::string(c.name) == "at start-up")
      s.startupDiscovery();
    else
      s.findDevice();
    for (int i = 0; i < c.findsDuringDiscovery; ++i) {
      p.run(s, 300);
      s.findDevice();
    }
    // A start that took the cursor again without giving back the earlier one would show 2 here and
    // never return to 0.
    EXPECT_EQ(p.cursorDepth, 1) << "one wait cursor while the discovery runs";
    // Enough for a whole discovery of 1200 ms counted from the last press.
    p.run(s, 2000);
    EXPECT_FALSE(s.discovering());
    EXPECT_EQ(p.cursorDepth, 0);
  }
}

}  // namespace
}  // namespace seqtest
