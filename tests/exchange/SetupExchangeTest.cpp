// The setup-exchange module: the first page request and its re-sends, the notification handler,
// the commands it sends and the typed views of Glb_RxBuf. Sends are captured, never put on a
// wire; replies are hand-built datagrams.
#include "core/exchange/SetupExchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/exchange/RxBuf.h"
#include "tests/support/LinkFixture.h"
#include "tests/support/ScopedUi.h"

namespace {

using namespace linktest;
using exchange::CmdSlot;
using exchange::PageTick;
using exchange::SetupExchange;

const Bytes kGwMac = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x33};
// The 16-byte request for the first page, addressed to kGwMac.
const Bytes kFirstPage = {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x11,
                          0x22, 0x33, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00};

class Exchange : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGwMac.data(), 6);
  }
  void TearDown() override {
    plat::killTimer(&m_wnd, TIMER_USER_PAGE);
    LinkTest::TearDown();
  }
  NullWindow m_wnd;
};

TEST_F(Exchange, FirstPageRequestAndItsThreeResends) {
  SetupExchange x(&m_wnd);
  expectUsrNdx = 9;
  std::memset(Glb_RxBuf, 0xAB, 32);
  x.startUserPaging();
  EXPECT_EQ(expectUsrNdx, 0);
  EXPECT_EQ(x.state(CmdSlot::UserPage), 3);
  EXPECT_TRUE(plat::timerActive(&m_wnd, TIMER_USER_PAGE));
  EXPECT_EQ(Glb_RxLen, 16);
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + 16), kFirstPage);
  EXPECT_EQ(exchange::pageRequest(), kFirstPage);
  EXPECT_EQ(Glb_RxBuf[16], 0xAB);  // only the request's bytes are written

  for (int left = 2; left >= 0; --left) {
    EXPECT_EQ(x.userPageTick(), PageTick::Resent);
    EXPECT_EQ(x.state(CmdSlot::UserPage), left);
  }
  EXPECT_EQ(x.userPageTick(), PageTick::Ended);
  EXPECT_FALSE(plat::timerActive(&m_wnd, TIMER_USER_PAGE));
  const auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& d : sent) {
    EXPECT_EQ(d.bytes, kFirstPage);
    EXPECT_EQ(d.addr, 0xFFFFFFFFu);
    EXPECT_EQ(d.portNet, htons(777));
  }
}

TEST_F(Exchange, TickResendsWhatTheLibraryLeftForTheNextPage) {
  SetupExchange x(&m_wnd);
  x.startUserPaging();
  // The request the library left after filing a page: index 0x0110.
  Bytes next = kFirstPage;
  next[12] = 0x10;
  next[13] = 0x01;
  std::memcpy(Glb_RxBuf, next.data(), next.size());
  m_capture.clear();
  EXPECT_EQ(x.userPageTick(), PageTick::Resent);
  ASSERT_EQ(m_capture.sent().size(), 1u);
  EXPECT_EQ(m_capture.sent()[0].bytes, next);
}

TEST_F(Exchange, CommandsAddressedAndToEveryGateway) {
  SetupExchange x(&m_wnd);
  x.sendCommand(CMD_DISCOVER, false);
  x.sendCommand(CMD_FW_STATUS, true);
  const auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes,
            (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00}));
  EXPECT_EQ(sent[1].bytes,
            (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x11, 0x22, 0x33, 0x0B, 0x00}));
  for (const auto& d : sent) EXPECT_EQ(d.addr, 0xFFFFFFFFu);
}

TEST_F(Exchange, ErrorHalfOfTheNotificationIsReportedAndNothingIsRead) {
  vtest::ScopedUi ui;
  SetupExchange x(&m_wnd);
  x.onNotification(0, plat::makeSelectParam(plat::FD_READ, 10050));
  auto boxes = ui->boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Async Datagram error!");
  EXPECT_EQ(boxes[0].caption, "Socket Error");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Stop);
  EXPECT_EQ(boxes[0].owner, &m_wnd);

  int reports = 0;
  x.setErrorReport([&] { ++reports; });
  x.onNotification(0, plat::makeSelectParam(plat::FD_READ, 10054));
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(ui->boxes().size(), 1u);
}

// A loopback pair: the exchange's notification reads from a socket that a plain peer sends to.
TEST_F(Exchange, ReadEventHandsTheSocketInWParamToReceive) {
  ASSERT_EQ(plat::net::wsaStartup(0x0101), 0);
  plat::SOCKET s = plat::net::udpSocket();
  ASSERT_NE(s, plat::net::INVALID_SOCKET);
  ASSERT_EQ(plat::net::bindTo(s, htonl(INADDR_LOOPBACK), 0), 0);
  const int peer = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(peer, 0);
  const Bytes reply = discoveryReply(macN(1), "GW", {192, 168, 0, 1});
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(plat::net::localPort(s));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 2; ++i)
    ASSERT_EQ(
        ::sendto(peer, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
        static_cast<ssize_t>(reply.size()));
  usleep(20000);

  SetupExchange x(&m_wnd);
  x.onNotification(s, plat::makeSelectParam(plat::FD_WRITE, 0));  // not a read: nothing read
  x.onNotification(s, plat::makeSelectParam(plat::FD_READ, 0));
  EXPECT_EQ(deviceList_Count(), 1);
  // The second datagram is still waiting: exactly one was read.
  std::uint8_t buf[200];
  EXPECT_EQ(plat::net::recvFrom(s, buf, sizeof buf, nullptr, nullptr), 98);
  ::close(peer);
  plat::net::closeSocket(s);
  plat::net::wsaCleanup();
}

TEST_F(Exchange, CloseWithoutSocketAndSlotNumbers) {
  SetupExchange x(&m_wnd);
  EXPECT_FALSE(x.isOpen());
  EXPECT_TRUE(x.close());
  std::int32_t* raw = x.cmdState();
  x.state(CmdSlot::GetConfig) = 8;
  x.state(CmdSlot::SetConfig) = 2;
  x.state(CmdSlot::FactoryReset) = 1;
  x.state(CmdSlot::Reserved8) = 4;
  x.state(CmdSlot::Discovery) = 5;
  EXPECT_EQ((std::vector<std::int32_t>(raw, raw + CMD_STATE_SLOTS)),
            (std::vector<std::int32_t>{5, 8, 2, 4, 1}));
  EXPECT_EQ(x.state(CmdSlot::UserPage), 5);  // the same slot as the discovery rounds
}

// ---- Glb_RxBuf views, filled by the library's reply handling --------------------------------

TEST_F(Exchange, LeaseClockOnlyAfterTheEndPage) {
  SetupExchange x(&m_wnd);
  x.startUserPaging();
  EXPECT_EQ(exchange::leaseClock(), std::nullopt);  // the request, magic first
  Bytes end = header(0x86, kGwMac);
  put(end, 12, {0x00, 0x00, 0x00, 0x00, 0x88, 0x13, 0x00, 0x00});  // index 0, count 0, 5000
  feed(end, x.cmdState(), &m_wnd, x.socket());
  EXPECT_EQ(x.state(CmdSlot::UserPage), exchange::kGaveUp);
  EXPECT_EQ(exchange::leaseClock(), std::optional<std::uint32_t>(5000));
}

TEST_F(Exchange, StatusWordAndSessionTable) {
  std::int32_t state[CMD_STATE_SLOTS] = {};
  SendCommand(0, CMD_FW_STATUS, 0xFFFFFFFF, 1);
  Bytes status = header(0x8B, kGwMac);
  put(status, 12, {0x96, 0x00, 0x00, 0x00});  // 150
  feed(status, state, &m_wnd, 0);
  EXPECT_EQ(exchange::fwStatusWord(), 150);
  exchange::clearFwStatusWord();
  EXPECT_EQ(exchange::fwStatusWord(), 0);
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + 2), (Bytes{0, 0}));

  std::memset(Glb_RxBuf, 0x5C, 8);
  std::uint8_t table[6];
  exchange::copySessionTable(table, sizeof table);
  EXPECT_EQ(Bytes(table, table + 6), Bytes(6, 0x5C));
  exchange::clearRxBuf();
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + sizeof Glb_RxBuf), Bytes(sizeof Glb_RxBuf, 0));
}

// The library files the status word on the window thread while the upgrade worker polls it:
// both go through one atomic view (the sanitizer build reports a plain copy on either side).
TEST_F(Exchange, StatusWordFiledWhileAWorkerPollsIt) {
  std::int32_t state[CMD_STATE_SLOTS] = {};
  SendCommand(0, CMD_FW_STATUS, 0xFFFFFFFF, 1);
  Bytes status = header(0x8B, kGwMac);
  put(status, 12, {0x92, 0x00, 0x00, 0x00});  // 146
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  std::thread worker([&] {
    for (int i = 0; i < 200000 && !stop.load(); ++i) {
      const std::uint16_t w = exchange::fwStatusWord();
      if (w != 0 && w != 146) seen.store(-1);
      if (w == 146) {
        seen.fetch_add(1);
        exchange::clearFwStatusWord();
      }
    }
  });
  for (int i = 0; i < 2000; ++i) feed(status, state, &m_wnd, 0);
  stop.store(true);
  worker.join();
  EXPECT_GE(seen.load(), 0);  // never a torn or foreign value
}

}  // namespace
