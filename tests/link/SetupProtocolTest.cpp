// Requests as built in the transmit buffer (captured, never sent), the reply handling, the
// receive path over loopback, and the setup socket's start/release counting.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/NetInterfaces.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScopedUi.h"

namespace {

using namespace linktest;

const Bytes kGwMac = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x33};

class SetupProtocol : public LinkTest {
 protected:
  // Replies count from the selected gateway, on a socket that asked for them.
  void selectAndAsk(std::initializer_list<std::uint8_t> commands) {
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGwMac.data(), 6);
    for (std::uint8_t c : commands) ask(7, c);
  }
  std::int32_t m_state[CMD_STATE_SLOTS] = {5, 5, 5, 5, 5};
};

TEST_F(SetupProtocol, DiscoveryRequestIsTwelveBytesToTheBroadcastAddress) {
  SendCommand(3, CMD_DISCOVER, 0x01020304, 0);  // the address argument is not used
  auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes,
            (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(sent[0].addr, 0xFFFFFFFFu);
  EXPECT_EQ(sent[0].portNet, htons(777));
}

TEST_F(SetupProtocol, SetConfigCarriesTheTargetMacAndTheWholeRecord) {
  std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGwMac.data(), 6);
  for (std::size_t i = 0; i < sizeof devCfg_mem; ++i)
    devCfg_mem[i] = static_cast<std::uint8_t>(i * 7);
  SendCommand(3, CMD_SET_CONFIG, 0xFFFFFFFF, 1);
  // A short request after it must not carry the record's bytes.
  SendCommand(3, CMD_FW_STATUS, 0xFFFFFFFF, 1);
  auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 2u);
  Bytes expect = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x11, 0x22, 0x33, 0x03, 0x00};
  for (std::size_t i = 0; i < 508; ++i) expect.push_back(static_cast<std::uint8_t>(i * 7));
  EXPECT_EQ(sent[0].bytes, expect);
  EXPECT_EQ(sent[1].bytes,
            (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x11, 0x22, 0x33, 0x0B, 0x00}));
}

TEST_F(SetupProtocol, SetHeaderWritesMagicAndTargetOnly) {
  std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGwMac.data(), 6);
  Bytes b(12, 0xEE);
  Set_Header(reinterpret_cast<Setup_Header*>(b.data()), 1);
  EXPECT_EQ(b, (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x11, 0x22, 0x33, 0xEE, 0xEE}));
  Set_Header(reinterpret_cast<Setup_Header*>(b.data()), 0);
  EXPECT_EQ(b, (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE}));
}

TEST_F(SetupProtocol, RepliesRaiseTheirCounter) {
  struct Case {
    std::uint8_t code;
    int slot;  // -1: no counter changes
  } cases[] = {{0x83, 2},  {0x88, 3},  {0x89, 4},  {0x84, -1}, {0x85, -1},
               {0x87, -1}, {0x8A, -1}, {0x8D, -1}, {0xFF, -1}};
  selectAndAsk({CMD_SET_CONFIG, CMD_FACTORY_RESET});
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.code));
    for (auto& v : m_state) v = 5;
    feed(header(c.code, kGwMac), m_state);
    for (int k = 0; k < CMD_STATE_SLOTS; ++k) EXPECT_EQ(m_state[k], k == c.slot ? -1 : 5);
    EXPECT_EQ(deviceList_Count(), 0);
  }
  EXPECT_TRUE(m_capture.sent().empty());
}

TEST_F(SetupProtocol, ConfigurationReplyOverwritesTheRecordWhole) {
  selectAndAsk({CMD_GET_CONFIG});
  std::memset(devCfg_mem, 0x11, sizeof devCfg_mem);
  Bytes r = header(0x82, kGwMac);
  for (int i = 0; i < 508; ++i) r.push_back(static_cast<std::uint8_t>(255 - i % 251));
  put(r, 20, kGwMac);  // the record's own LAN MAC
  m_state[1] = 0;      // whatever the counter held
  feed(r, m_state);
  EXPECT_EQ(m_state[1], -1);
  EXPECT_EQ(Bytes(devCfg_mem, devCfg_mem + 508), Bytes(r.begin() + 12, r.end()));

  // One byte short: dropped whole.
  std::memset(devCfg_mem, 0x11, sizeof devCfg_mem);
  m_state[1] = 4;
  r.pop_back();
  feed(r, m_state);
  EXPECT_EQ(m_state[1], 4);
  EXPECT_EQ(devCfg_mem[0], 0x11);
}

TEST_F(SetupProtocol, FirmwareStatusWordGoesToTheFirstWordOnly) {
  selectAndAsk({CMD_FW_STATUS});
  std::memset(Glb_RxBuf, 0xCC, 8);
  Bytes r = header(0x8B, kGwMac);
  put(r, 12, {0x85, 0x00, 0x00, 0x00});             // status 133
  feed(Bytes(r.begin(), r.begin() + 13), m_state);  // too short: dropped
  EXPECT_EQ(Glb_RxBuf[0], 0xCC);
  feed(r, m_state);
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + 4), (Bytes{0x85, 0x00, 0xCC, 0xCC}));
  for (int v : m_state) EXPECT_EQ(v, 5);
}

TEST_F(SetupProtocol, SessionTableIsCopiedAndAnnouncedToTheWindow) {
  selectAndAsk({CMD_SESSION_LIST});
  NullWindow wnd;
  Bytes r = header(0x8C, kGwMac);
  put(r, 12, {0x01, 0x00, 0x00, 0x00, /*total*/ 0x03, 0x00, /*n*/ 0x02, 0x00});
  for (int e = 0; e < 2; ++e)
    for (int i = 0; i < 17; ++i) r.push_back(static_cast<std::uint8_t>(e * 17 + i));
  Glb_RxLen = 99;
  feed(r, m_state, &wnd);
  plat::processEvents();
  ASSERT_EQ(wnd.messages.size(), 1u);
  EXPECT_EQ(wnd.messages[0].msg, 1237u);
  EXPECT_EQ(wnd.messages[0].wParam, 1u);
  EXPECT_EQ(wnd.messages[0].lParam, 0);
  EXPECT_EQ(Glb_RxLen, 4 + 34);
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + Glb_RxLen), Bytes(r.begin() + 16, r.end()));

  // Shorter than its fixed part, or entries beyond the datagram: dropped, nothing posted.
  Bytes cut = r;
  cut.pop_back();
  Bytes empty = header(0x8C, kGwMac);
  put(empty, 12, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 19 bytes
  for (const Bytes& bad : {cut, empty}) {
    Glb_RxLen = 99;
    feed(bad, m_state, &wnd);
    plat::processEvents();
    EXPECT_EQ(wnd.messages.size(), 1u);
    EXPECT_EQ(Glb_RxLen, 99);
  }
  // The empty table of UDP sessions is one 20-byte datagram with n = 0.
  empty.push_back(0x00);
  empty[12] = 0;
  feed(empty, m_state, &wnd);
  plat::processEvents();
  ASSERT_EQ(wnd.messages.size(), 2u);
  EXPECT_EQ(wnd.messages[1].wParam, 0u);
  EXPECT_EQ(Glb_RxLen, 4);
}

// A loopback pair: the library's socket and a plain one that plays the gateway.
class ReceivePath : public SetupProtocol {
 protected:
  void SetUp() override {
    SetupProtocol::SetUp();
    ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
    m_sock = plat::net::udpSocket();
    ASSERT_NE(m_sock, plat::net::INVALID_SOCKET);
    ASSERT_EQ(plat::net::bindTo(m_sock, htonl(INADDR_LOOPBACK), 0), 0);
    m_peer = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(m_peer, 0);
  }
  void TearDown() override {
    ::close(m_peer);
    plat::net::closeSocket(m_sock);
    plat::net::wsaCleanup();
    SetupProtocol::TearDown();
  }
  void peerSends(const Bytes& d) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(plat::net::localPort(m_sock));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(m_peer, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              static_cast<ssize_t>(d.size()));
    usleep(20000);
  }
  plat::SOCKET m_sock = 0;
  int m_peer = -1;
};

TEST_F(ReceivePath, RequestsForeignAndShortDatagramsAreIgnored) {
  Bytes reply = discoveryReply(macN(1), "GW", {192, 168, 0, 1});
  Bytes asRequest = reply;
  asRequest[10] = 0x01;  // a known code, but a request
  Bytes wrongMagic = reply;
  wrongMagic[3] = 0x89;
  for (const Bytes& d : {asRequest, wrongMagic, Bytes(reply.begin(), reply.begin() + 11)}) {
    peerSends(d);
    EXPECT_EQ(Receive(m_sock, 0, nullptr, m_state), 1);
  }
  EXPECT_EQ(deviceList_Count(), 0);
  peerSends(reply);
  EXPECT_EQ(Receive(m_sock, 0, nullptr, m_state), 1);
  EXPECT_EQ(deviceList_Count(), 1);
  // Nothing waiting: the read fails.
  EXPECT_EQ(Receive(m_sock, 0, nullptr, m_state), 0);
}

TEST_F(SetupProtocol, SocketsLayerThatCannotStartIsReportedOnce) {
  vtest::ScopedUi ui;
  plat::net::FaultHooks h;
  h.startup = [](std::uint16_t version) -> std::optional<int> {
    EXPECT_EQ(version, 0x0101);
    return plat::net::WSAVERNOTSUPPORTED;
  };
  plat::net::setFaultHooks(h);
  int before = plat::net::startupCount();
  std::uint32_t pc = 0xDEAD;
  EXPECT_EQ(DSocket_Open(nullptr, &pc), 0u);
  EXPECT_EQ(pc, 0xDEADu);
  EXPECT_EQ(plat::net::startupCount(), before);
  auto boxes = ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't find WinSock.DLL");
  EXPECT_EQ(boxes[0].caption, "Vornet_lib");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
}

TEST_F(SetupProtocol, FailuresAfterTheStartShowNothing) {
  vtest::ScopedUi ui;
  plat::net::FaultHooks h;
  h.socket = []() -> std::optional<plat::SOCKET> {
    plat::net::setLastError(plat::net::WSAEMFILE);
    return plat::net::INVALID_SOCKET;
  };
  plat::net::setFaultHooks(h);
  int before = plat::net::startupCount();
  std::uint32_t pc = 0;
  EXPECT_EQ(DSocket_Open(nullptr, &pc), 0u);
  EXPECT_TRUE(ui->boxes().empty());
  // The start stays made, as every DSocket_Open makes one.
  EXPECT_EQ(plat::net::startupCount(), before + 1);
  plat::net::wsaCleanup();
}

TEST_F(SetupProtocol, CloseMySocketReleasesOneStartPerSocket) {
  int before = plat::net::startupCount();
  plat::SOCKET none = 0;
  EXPECT_EQ(CloseMySocket(&none), 1);  // nothing to close
  EXPECT_EQ(plat::net::startupCount(), before);

  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  plat::SOCKET s = plat::net::udpSocket();
  ASSERT_NE(s, plat::net::INVALID_SOCKET);
  EXPECT_EQ(CloseMySocket(&s), 1);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(plat::net::startupCount(), before);

  // A handle that is no socket: the close fails and the variable keeps its value.
  plat::SOCKET bogus = 987654;
  EXPECT_EQ(CloseMySocket(&bogus), 0);
  EXPECT_EQ(bogus, 987654u);
}

}  // namespace

namespace {

// Two answers to one configuration read from the same address: a second, different record is
// a conflict (not filed, reported), a byte-identical copy is not; a new read starts afresh.
TEST_F(SetupProtocol, ASecondDifferentRecordForOneReadIsAConflictACopyIsNot) {
  auto recordReply = [](const std::string& name) {
    Bytes r = header(0x82, kGwMac);
    r.resize(520, 0);
    put(r, 20, kGwMac);
    putText(r, 44, name);
    return r;
  };
  selectAndAsk({CMD_GET_CONFIG});
  char text[64] = {};
  feed(recordReply("GW"), m_state);
  feed(recordReply("GW"), m_state);  // a duplicated datagram
  EXPECT_EQ(replyConflict(7, &ThisDevice_mem, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  feed(recordReply("ROGUE-CFG"), m_state);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(devCfg_mem) + 32), "GW");
  EXPECT_EQ(replyConflict(7, &ThisDevice_mem, text, sizeof text), CMD_GET_CONFIG);
  EXPECT_STREQ(text, "two devices answer as 00:50:BA:11:22:33");
  // Even the first answer again is not taken once two devices have answered.
  std::memset(devCfg_mem, 0, sizeof devCfg_mem);
  m_state[1] = 5;
  feed(recordReply("GW"), m_state);
  EXPECT_EQ(m_state[1], 5);
  // Another gateway has no conflict; a new read of this one asks afresh.
  device_info other{};
  EXPECT_EQ(replyConflict(7, &other, text, sizeof text), 0);
  ask(7, CMD_GET_CONFIG);
  EXPECT_EQ(replyConflict(7, &ThisDevice_mem, text, sizeof text), 0);
  feed(recordReply("GW"), m_state);
  EXPECT_EQ(m_state[1], -1);
}

}  // namespace
