// What a flood of answers may do: discovery replies of a wrong length are not listed, more
// distinct devices than the 30 slots hold is said, and a session table counts once per request.
#include <gtest/gtest.h>

#include "link/NetInterfaces.h"
#include "tests/support/LinkFixture.h"

namespace linktest {
namespace {

class Flood : public LinkTest {
 protected:
  std::int32_t m_state[CMD_STATE_SLOTS] = {};
  NullWindow m_wnd;
};

TEST_F(Flood, OnlyADiscoveryReplysLengthIsListed) {
  struct Case {
    const char* what;
    Bytes tail;
    int listed;
  } cases[] = {{"98 bytes", {}, 1},
               {"padded with zeros", Bytes(2, 0), 1},
               {"random bytes after the record", {0x41, 0x42, 0x00, 0x43}, 0},
               {"2 KB cut to 1500 by the read, non-zero tail", Bytes(1402, 0x5A), 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Del_deviceList();
    Bytes d = discoveryReply(macN(1), "GX-410-1", {192, 168, 0, 1});
    d.insert(d.end(), c.tail.begin(), c.tail.end());
    feed(d, m_state);
    EXPECT_EQ(deviceList_Count(), c.listed);
  }
  Bytes shortReply = discoveryReply(macN(1), "GX-410-1", {192, 168, 0, 1});
  shortReply.pop_back();
  Del_deviceList();
  feed(shortReply, m_state);
  EXPECT_EQ(deviceList_Count(), 0);
}

TEST_F(Flood, MoreDistinctDevicesThanSlotsIsSaidUntilTheListIsEmptied) {
  char text[96] = "x";
  for (int k = 1; k <= 30; ++k)
    feed(discoveryReply(macN(k), "GW", {10, 0, 0, static_cast<std::uint8_t>(k)}), m_state);
  // Thirty fill the slots; a repeat of one of them is no 31st device.
  feed(discoveryReply(macN(5), "GW", {10, 0, 0, 5}), m_state);
  EXPECT_EQ(deviceListIncomplete(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  feed(discoveryReply(macN(31), "GW", {10, 0, 0, 31}), m_state);
  EXPECT_EQ(deviceList_Count(), 30);
  EXPECT_EQ(deviceListIncomplete(text, sizeof text), 1);
  EXPECT_STREQ(text, "more than 30 devices answered: the list is incomplete");
  Cls_devices();
  Del_deviceList();
  EXPECT_EQ(deviceListIncomplete(text, sizeof text), 0);
}

TEST_F(Flood, ASessionTableCountsOncePerRequest) {
  std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, macN(1).data(), 6);
  const plat::SOCKET s = 7;
  // TCP table (kind 1, L 0), n = 1, one entry of 17 bytes.
  Bytes table = header(0x8C, macN(1));
  put(table, 12, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00});
  put(table, 20, {192, 168, 0, 10, 0x50, 0x00, 0x10, 0x27, 8, 8, 8, 8, 0x35, 0x00, 0, 5, 0});
  auto tables = [&] {
    int n = 0;
    plat::processEvents();
    for (const auto& m : m_wnd.messages) n += m.msg == WM_SESSION_TABLE;
    return n;
  };
  // Not asked for: nothing.
  feed(table, m_state, &m_wnd, s);
  EXPECT_EQ(tables(), 0);
  // Asked once (TCP): the first of three copies only.
  Bytes request = header(CMD_SESSION_LIST, macN(1));
  put(request, 12, {0x01, 0x00, 0x00, 0x00});
  DATAGRAM_Tx(s, request.data(), 16, 0xFFFFFFFFu);
  for (int i = 0; i < 3; ++i) feed(table, m_state, &m_wnd, s);
  EXPECT_EQ(tables(), 1);
  // The UDP table was not asked for.
  Bytes udp = table;
  udp[12] = 0x00;
  feed(udp, m_state, &m_wnd, s);
  EXPECT_EQ(tables(), 1);
  // A new request, one more table.
  DATAGRAM_Tx(s, request.data(), 16, 0xFFFFFFFFu);
  feed(table, m_state, &m_wnd, s);
  feed(table, m_state, &m_wnd, s);
  EXPECT_EQ(tables(), 2);
}

}  // namespace
}  // namespace linktest
