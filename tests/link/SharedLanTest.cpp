// On a shared LAN every PC hears every gateway's replies to every PC's requests. An addressed
// reply counts only when it comes from the gateway in ThisDevice_mem and the socket asked that
// gateway for it; anything else leaves every buffer, counter and timer as it was.
#include <gtest/gtest.h>

#include "tests/support/LinkFixture.h"

namespace {

using namespace linktest;

// The two addresses differ in their last byte only, so a comparison that stops short of six bytes
// would take B for A.
const Bytes kMacA = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x0A};  // the selected gateway
const Bytes kMacB = {0x00, 0x50, 0xBA, 0x00, 0x00, 0x0B};  // another PC's gateway

// The header and the record each carry a LAN MAC, passed separately so that a test can make them
// disagree.
Bytes configReply(const Bytes& headerMac, const Bytes& recordMac) {
  Bytes r = header(0x82, headerMac);
  // 520 bytes are the 12-byte header plus the 508-byte record; the 0x3C fill differs from the 0x11
  // that SetUp puts in devCfg_mem, so a copy shows.
  r.resize(520, 0x3C);
  put(r, 20, recordMac);
  return r;
}

Bytes userPage(const Bytes& mac, std::uint16_t first, int count) {
  Bytes r = header(0x86, mac);
  // The start index goes low byte first: 258 would be written as 0x02, 0x01. With the count and a
  // zero byte it fills offsets 12 to 15, so two records of 90 bytes make a datagram of 196.
  put(r, 12,
      {static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8),
       static_cast<std::uint8_t>(count), 0});
  for (int k = 0; k < count; ++k) {
    Bytes rec(90, 0);
    rec[0] = 0x04;
    rec[63] = 1;
    r.insert(r.end(), rec.begin(), rec.end());
  }
  return r;
}

Bytes withPayload(std::uint8_t code, const Bytes& mac, const Bytes& payload) {
  Bytes r = header(code, mac);
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

Bytes statusReply(const Bytes& mac) { return withPayload(0x8B, mac, {0x92, 0x00, 0x00, 0x00}); }
// An empty table still needs its whole fixed part, 12 + 8 = 20 bytes; a shorter one would be
// dropped for its length and prove nothing about the sender.
Bytes sessionReply(const Bytes& mac) {
  return withPayload(0x8C, mac, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
}

class SharedLan : public LinkTest {
 protected:
  void SetUp() override {
    // The base class zeroes the library's state, so the patterns must come after it. They are
    // non-zero so that a stray write of zeros is noticed too.
    LinkTest::SetUp();
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kMacA.data(), 6);
    std::memset(devCfg_mem, 0x11, sizeof devCfg_mem);
    std::memset(Glb_RxBuf, 0x22, sizeof Glb_RxBuf);
    Glb_RxLen = 16;
    expectUsrNdx = 0;
  }
  void TearDown() override {
    // The timer is tied to m_wnd, which dies with the fixture, so it is stopped before the base
    // class processes events.
    plat::killTimer(&m_wnd, TIMER_USER_PAGE);
    LinkTest::TearDown();
  }
  // Everything an addressed reply could touch is as SetUp left it.
  void expectUntouched() {
    EXPECT_EQ(Bytes(devCfg_mem, devCfg_mem + sizeof devCfg_mem), Bytes(sizeof devCfg_mem, 0x11));
    EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + sizeof Glb_RxBuf), Bytes(sizeof Glb_RxBuf, 0x22));
    EXPECT_EQ(Glb_RxLen, 16);
    EXPECT_EQ(expectUsrNdx, 0);
    // A counted reply would set its slot to -1.
    EXPECT_EQ(std::vector<std::int32_t>(m_state, m_state + CMD_STATE_SLOTS),
              (std::vector<std::int32_t>{4, 4, 4, 4, 4}));
    EXPECT_EQ(usrBrowseList_Count(), 0);
    // ask() empties the capture, so a datagram found here was sent in response to the fed reply.
    EXPECT_TRUE(m_capture.sent().empty());
    EXPECT_FALSE(plat::timerActive(&m_wnd, TIMER_USER_PAGE));
    // A posted message reaches the window only when events are processed; without this step the
    // next check would pass unseen.
    plat::processEvents();
    EXPECT_TRUE(m_wnd.messages.empty());
  }
  NullWindow m_wnd;
  std::int32_t m_state[CMD_STATE_SLOTS] = {4, 4, 4, 4, 4};
};

TEST_F(SharedLan, RepliesOfAnotherGatewayOrNotAskedForChangeNothing) {
  // Socket 7 asks for everything, so its cases can fail only on the address; sockets 8 and 9 test
  // what was asked.
  for (std::uint8_t c : {CMD_GET_CONFIG, CMD_SET_CONFIG, CMD_USER_LIST, CMD_FACTORY_RESET,
                         CMD_FW_STATUS, CMD_SESSION_LIST})
    ask(7, c);
  ask(8, CMD_FW_STATUS);  // the upgrade dialog's socket asks for the status word only
  struct Case {
    const char* what;
    plat::SOCKET socket;
    Bytes reply;
  } cases[] = {
      {"B's configuration", 7, configReply(kMacB, kMacB)},
      {"a record of B under A's header", 7, configReply(kMacA, kMacB)},
      {"B's write acknowledgement", 7, header(0x83, kMacB)},
      {"B's factory reset acknowledgement", 7, header(0x89, kMacB)},
      {"B's status word", 7, statusReply(kMacB)},
      {"B's first user page", 7, userPage(kMacB, 0, 2)},
      {"B's end page", 7, withPayload(0x86, kMacB, {0, 0, 0, 0, 0x88, 0x13, 0, 0})},
      {"B's session table", 7, sessionReply(kMacB)},
      {"a reply to every gateway", 7, header(0x83)},
      {"A's user page on a socket that asked no user list", 8, userPage(kMacA, 0, 2)},
      {"A's session table, not asked for", 8, sessionReply(kMacA)},
      {"A's configuration, not asked for", 8, configReply(kMacA, kMacA)},
      {"A's acknowledgements, not asked for", 8, header(0x89, kMacA)},
      {"A's status word on a socket that never asked", 9, statusReply(kMacA)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    feed(c.reply, m_state, &m_wnd, c.socket);
    expectUntouched();
  }
}

// Counterpart of the test above: the same builders give replies that are accepted, so the drops
// there are not due to malformed datagrams.
TEST_F(SharedLan, TheAskedGatewaysRepliesAreFiled) {
  for (std::uint8_t c : {CMD_GET_CONFIG, CMD_SET_CONFIG, CMD_FW_STATUS}) ask(7, c);
  feed(configReply(kMacA, kMacA), m_state, &m_wnd, 7);
  EXPECT_EQ(m_state[1], -1);
  EXPECT_EQ(devCfg_mem[0], 0x3C);
  feed(header(0x83, kMacA), m_state, &m_wnd, 7);
  EXPECT_EQ(m_state[2], -1);
  feed(statusReply(kMacA), m_state, &m_wnd, 7);
  EXPECT_EQ(Glb_RxBuf[0], 0x92);
  EXPECT_EQ(Glb_RxBuf[1], 0x00);
}

TEST_F(SharedLan, ReplyFromAGatewayAskedBeforeTheSelectionChangedIsDropped) {
  // The request carries A's address. B then matches the selection but not the request, so checking
  // the selection alone would let its reply in.
  ask(7, CMD_GET_CONFIG);  // asked A
  std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kMacB.data(), 6);
  feed(configReply(kMacB, kMacB), m_state, &m_wnd, 7);  // B answers late to someone else
  expectUntouched();
}

TEST_F(SharedLan, ClosingTheSocketForgetsWhatItAskedFor) {
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  plat::SOCKET s = plat::net::udpSocket();
  ASSERT_NE(s, plat::net::INVALID_SOCKET);
  ask(s, CMD_FW_STATUS);
  // CloseMySocket sets s to 0, so the old handle value is kept for the late reply.
  const plat::SOCKET was = s;
  ASSERT_EQ(CloseMySocket(&s), 1);
  feed(statusReply(kMacA), m_state, &m_wnd, was);  // the handle may come back for another
  expectUntouched();
}

}  // namespace
