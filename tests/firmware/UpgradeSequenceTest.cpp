// The upgrade after Start on a fake clock: each wait the sequence schedules is jumped over at
// once, so the five-second request wait and the 200 programming cycles take no real time.
// The gateway's side is played through the library's globals the sequence reads (the request
// flag, the status word in Glb_RxBuf, the device registry).
#include "core/firmware/UpgradeSequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Vornet_lib.h"
#include "platform/Socket.h"
#include "tests/support/LibraryState.h"
#include "tests/support/SendCapture.h"

namespace {

const std::uint8_t kSelectedMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x01};
const std::uint8_t kOtherMac[6] = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x02};

class NoTransport : public TftpTransport {
 public:
  bool openDataSocket() override { return false; }
  void closeDataSocket() override {}
  int send(const std::uint8_t*, int, std::uint16_t) override { return -2; }
  void sendTo(TftpSocket, const std::uint8_t*, int, std::uint32_t, std::uint16_t) override {}
};

class NoFiles : public TftpFiles {
 public:
  std::optional<std::uint64_t> size(const std::string&) override { return std::nullopt; }
  std::unique_ptr<TftpFile> open(const std::string&) override { return nullptr; }
};

// What the sequence did, each with the fake clock's time.
class FakePort : public UpgradePort {
 public:
  void sendCommand(std::uint8_t command) override { commands.push_back({now, command}); }
  void statusText(const std::string& text) override { texts.push_back({now, text}); }
  void progressRange(int low, std::int64_t high) override {
    ranges.push_back({low, high});
    position = low;
  }
  void progressSteps(int n) override { position += n; }
  void schedule(int ms) override { due = now + ms; }
  void ended(UpgradeEnd how) override { ends.push_back({now, how}); }
  void transferCompleted() override { ++completed; }

  std::int64_t now = 0, due = -1;
  std::vector<std::pair<std::int64_t, std::uint8_t>> commands;
  std::vector<std::pair<std::int64_t, std::string>> texts;
  std::vector<std::pair<int, std::int64_t>> ranges;
  std::vector<std::pair<std::int64_t, UpgradeEnd>> ends;
  std::int64_t position = 0;
  int completed = 0;
};

device_info gatewayWithMac(const std::uint8_t* mac) {
  device_info d{};
  std::memcpy(d.protected_info.LAN_node_addr, mac, 6);
  std::memcpy(d.lan_port.ip_addr, mac + 2, 4);
  return d;
}

class UpgradeSequenceTest : public ::testing::Test {
 protected:
  UpgradeSequenceTest() : engine(transport, files, nullptr, {}), sequence(port, engine) {
    vtest::resetLibraryState();
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kSelectedMac, 6);
  }
  ~UpgradeSequenceTest() override { vtest::resetLibraryState(); }

  // Fires the scheduled waits until the sequence ends or `untilMs` has passed; `at` plays the
  // gateway: called with the time before every firing.
  void runUntil(std::int64_t untilMs, const std::function<void(std::int64_t)>& at = {}) {
    for (int guard = 0; guard < 100000 && sequence.running() && port.due >= 0; ++guard) {
      if (port.due > untilMs) return;
      port.now = port.due;
      port.due = -1;
      if (at) at(port.now);
      sequence.timerFired();
    }
  }
  // The gateway asks at once and the transfer is acknowledged at `doneMs`.
  void transferDoneAt(std::int64_t doneMs) {
    FW_Client_Ack = 1;
    sequence.start();
    runUntil(doneMs - 1);
    engine.setStatus(FW_STATUS_TRANSFER_DONE);
  }
  int count(std::uint8_t command) const {
    int n = 0;
    for (auto& c : port.commands) n += c.second == command;
    return n;
  }
  std::vector<std::string> distinctTexts() const {
    std::vector<std::string> out;
    for (auto& t : port.texts)
      if (out.empty() || out.back() != t.second) out.push_back(t.second);
    return out;
  }

  NoTransport transport;
  NoFiles files;
  TftpEngine engine;
  FakePort port;
  UpgradeSequence sequence;
};

TEST_F(UpgradeSequenceTest, GatewayThatNeverAsksEndsAfterFiveSecondsWithNothingSent) {
  sequence.start();
  runUntil(60000);
  ASSERT_EQ(port.ends.size(), 1u);
  EXPECT_EQ(port.ends[0], std::make_pair(std::int64_t{5000}, UpgradeEnd::NoRequest));
  EXPECT_TRUE(port.commands.empty());
  EXPECT_TRUE(port.texts.empty());
  EXPECT_FALSE(sequence.running());
}

// A request seen at one of the one-second checks ends the wait for it.
TEST_F(UpgradeSequenceTest, RequestWithinTheFiveSecondsStartsTheWaitForTheTransfer) {
  sequence.start();
  runUntil(60000, [](std::int64_t t) {
    if (t == 3000) FW_Client_Ack = 1;
  });
  EXPECT_TRUE(port.ends.empty());
  EXPECT_TRUE(sequence.running());
  ASSERT_FALSE(port.texts.empty());
  EXPECT_EQ(port.texts[0], std::make_pair(std::int64_t{3000}, std::string("")));
}

// A transfer that stalls leaves the sequence waiting without a word to the gateway; the
// engine's Stop then ends it silently, and a timer still due does nothing.
TEST_F(UpgradeSequenceTest, StalledTransferWaitsSilentlyUntilStopped) {
  FW_Client_Ack = 1;
  sequence.start();
  runUntil(20000);
  EXPECT_TRUE(sequence.running());
  EXPECT_TRUE(port.commands.empty());
  EXPECT_EQ(distinctTexts(), std::vector<std::string>{""});
  EXPECT_EQ(port.due, 20800);  // every 800 ms since 0
  sequence.stop();
  EXPECT_FALSE(sequence.running());
  sequence.timerFired();
  EXPECT_TRUE(port.ends.empty());
  EXPECT_TRUE(port.commands.empty());
}

TEST_F(UpgradeSequenceTest, GatewayBackInTheRegistryEndsWithProgrammingDone) {
  // The registry's entries from before the upgrade are emptied after the transfer.
  const device_info selected = gatewayWithMac(kSelectedMac);
  AddToDevList(&selected);
  transferDoneAt(1600);
  runUntil(1'000'000, [&](std::int64_t) {
    // Answers the fourth discovery.
    if (count(CMD_DISCOVER) == 4 && deviceList_Count() == 0) AddToDevList(&selected);
  });
  ASSERT_EQ(port.ends.size(), 1u);
  EXPECT_EQ(port.ends[0].second, UpgradeEnd::Finished);
  EXPECT_EQ(sequence.finalCode(), 146);
  EXPECT_EQ(engine.status(), FW_STATUS_PROGRAMMING_DONE);
  EXPECT_EQ(port.completed, 1);
  EXPECT_EQ(distinctTexts(),
            (std::vector<std::string>{"", "File transfer completed", "Programming is processing",
                                      "Programming... Done"}));
  // The transfer seen at the cycle it ended in (1600), two seconds' pause, then a status poll
  // and 200 ms later a discovery, once a second; the fifth poll's reply time finds it back.
  ASSERT_EQ(port.ranges.size(), 1u);
  EXPECT_EQ(port.ranges[0], std::make_pair(0, std::int64_t{200}));
  ASSERT_EQ(count(CMD_FW_STATUS), 5);
  EXPECT_EQ(port.commands[0], std::make_pair(std::int64_t{3600}, std::uint8_t{CMD_FW_STATUS}));
  EXPECT_EQ(port.commands[1], std::make_pair(std::int64_t{3800}, std::uint8_t{CMD_DISCOVER}));
  EXPECT_EQ(port.commands[2], std::make_pair(std::int64_t{4600}, std::uint8_t{CMD_FW_STATUS}));
  EXPECT_EQ(count(CMD_DISCOVER), 4);
  EXPECT_EQ(port.ends[0].first, 7800);
  EXPECT_EQ(port.position, 200);  // the bar filled to its end
}

// On a shared LAN another PC's discovery fills the registry with gateways that never went away:
// only the upgraded gateway's answer counts, and without it the phase gives up after 200 cycles.
TEST_F(UpgradeSequenceTest, OtherGatewaysDoNotCountAndTheWaitGivesUpAfter200Cycles) {
  const device_info other = gatewayWithMac(kOtherMac);
  transferDoneAt(800);
  runUntil(10'000'000, [&](std::int64_t) {
    if (deviceList_Count() == 0) AddToDevList(&other);
  });
  ASSERT_EQ(port.ends.size(), 1u);
  EXPECT_EQ(port.ends[0].second, UpgradeEnd::NotBack);
  // 800: transfer seen; 2 s pause; 200 cycles of one second each.
  EXPECT_EQ(port.ends[0].first, 800 + 2000 + 200 * 1000);
  EXPECT_EQ(count(CMD_FW_STATUS), 200);
  EXPECT_EQ(count(CMD_DISCOVER), 200);
  EXPECT_EQ(sequence.cycle(), 200);
  EXPECT_EQ(port.position, 200);
  EXPECT_EQ(engine.status(), FW_STATUS_PROGRAMMING);
  EXPECT_EQ(distinctTexts(),
            (std::vector<std::string>{"", "File transfer completed", "Programming is processing"}));
}

// A status word the gateway reports after a poll is shown and ends the upgrade with its code.
TEST_F(UpgradeSequenceTest, StatusReportedByTheGatewayEndsWithItsText) {
  struct Case {
    std::uint16_t word;
    const char* text;
  } cases[] = {{150, "Bad Product ID"}, {151, "Error Checksum"}, {146, "Programming... Done"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    port = FakePort{};
    engine.setStatus(0);
    transferDoneAt(800);
    runUntil(1'000'000, [&](std::int64_t) {
      if (count(CMD_FW_STATUS) == 3) std::memcpy(Glb_RxBuf, &c.word, 2);
    });
    ASSERT_EQ(port.ends.size(), 1u);
    EXPECT_EQ(port.ends[0],
              std::make_pair(std::int64_t{800 + 2000 + 2000 + 200}, UpgradeEnd::Finished));
    EXPECT_EQ(sequence.finalCode(), c.word);
    EXPECT_EQ(engine.status(), c.word);
    EXPECT_EQ(port.texts.back().second, c.text);
    EXPECT_EQ(port.position, 200);
    EXPECT_EQ(Glb_RxBuf[0], 0);  // the word is taken
    EXPECT_EQ(Glb_RxBuf[1], 0);
  }
}

}  // namespace

// Two devices answer the status poll as the upgraded gateway (one copies its MAC): when their
// words differ neither is the gateway's, and the wait ends as unknown; a byte-identical copy of
// one answer is no conflict.
TEST(UpgradeSequenceConflictTest, DifferentStatusWordsEndTheWaitAsUnknownACopyDoesNot) {
  struct Case {
    std::vector<std::uint8_t> codes;  // the status words of the replies to the first poll
    UpgradeEnd end;
    std::string lastText;
  };
  const std::vector<Case> cases = {
      {{146, 138},
       UpgradeEnd::Unknown,
       "two devices answer as 00:50:BA:00:00:01: the firmware status is unknown"},
      {{138, 146},
       UpgradeEnd::Unknown,
       "two devices answer as 00:50:BA:00:00:01: the firmware status is unknown"},
      {{138, 138}, UpgradeEnd::Finished, "TFTP error: Illegal TFTP operation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.codes));
    vtest::resetLibraryState();
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kSelectedMac, 6);
    vtest::SendCapture capture(vtest::SendCapture::Sockets::Open);
    const plat::SOCKET sock = 4242;  // never opened: the capture takes every send
    struct Port : FakePort {
      plat::SOCKET s = 0;
      void sendCommand(std::uint8_t command) override {
        FakePort::sendCommand(command);
        SendCommand(s, static_cast<char>(command), plat::net::ADDR_BROADCAST, 1);
      }
    } port;
    port.s = sock;
    NoTransport transport;
    NoFiles files;
    TftpEngine engine(transport, files, nullptr, {});
    UpgradeSequence sequence(port, engine);
    FW_Client_Ack = 1;
    sequence.start();
    engine.setStatus(FW_STATUS_TRANSFER_DONE);
    std::int32_t cmdState[CMD_STATE_SLOTS] = {};
    bool answered = false;
    for (int guard = 0; guard < 1000 && sequence.running() && port.due >= 0; ++guard) {
      port.now = port.due;
      port.due = -1;
      // The replies to the first poll arrive before its reply time.
      if (!answered && !port.commands.empty() && port.commands.back().second == CMD_FW_STATUS) {
        answered = true;
        for (std::uint8_t code : c.codes) {
          const std::uint8_t reply[] = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00,
                                        0x00, 0x01, 0x8B, 0x00, code, 0x00, 0x00, 0x00};
          OnAck(sock, reply, sizeof reply, nullptr, cmdState);
        }
      }
      sequence.timerFired();
    }
    ASSERT_EQ(port.ends.size(), 1u);
    EXPECT_EQ(port.ends[0].second, c.end);
    ASSERT_FALSE(port.texts.empty());
    EXPECT_EQ(port.texts.back().second, c.lastText);
    for (const auto& t : port.texts) EXPECT_NE(t.second, "Programming... Done");
    EXPECT_EQ(std::count_if(port.commands.begin(), port.commands.end(),
                            [](const auto& p) { return p.second == CMD_FW_STATUS; }),
              1);
  }
  vtest::resetLibraryState();
}
