// The device registry as the reply handling fills it: 30 slots, answer order, one entry per
// identity (LAN IP, LAN MAC, name).
#include <gtest/gtest.h>

#include "tests/support/LinkFixture.h"

namespace {

using namespace linktest;

// Feeds discovery replies through the fixture and reads the registry back by position, by index
// and as copied records. The tests fill the pool past its end, empty it and fill it again, then
// vary one field at a time to see which ones make a new entry. The reply counters in m_state are
// handed to every feed and must come out unchanged.
class DeviceRegistry : public LinkTest {
 protected:
  void fileReply(const Bytes& d) { feed(d, m_state); }
  // Starts at 9 so that a reset to zero shows as well as an increment. Slots beyond these five
  // would start at zero and fail the check in the first test.
  std::int32_t m_state[CMD_STATE_SLOTS] = {9, 9, 9, 9, 9};
};

Bytes lanIp(int host) { return {192, 168, 0, static_cast<std::uint8_t>(host)}; }

// The name field holds 20 bytes and may lack a NUL, so the length is bounded.
std::string aliasOf(const device_info* d) {
  return std::string(d->sys.device_alias, strnlen(d->sys.device_alias, 20));
}

TEST_F(DeviceRegistry, ThirtyGatewaysFillThePoolAndTheThirtyFirstIsNotRecorded) {
  for (int k = 1; k <= 31; ++k)
    fileReply(discoveryReply(macN(k), "GW" + std::to_string(k), lanIp(k)));
  ASSERT_EQ(deviceList_Count(), 30);
  POSITION pos = deviceList_GetHeadPos();
  for (int k = 1; k <= 30; ++k) {
    SCOPED_TRACE(k);
    device_info* d = deviceList_GetNext(&pos);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(aliasOf(d), "GW" + std::to_string(k));
    EXPECT_EQ(d->lan_port.ip_addr[3], k);
    // The in-use marker replaces the reply's checksum bytes (12 34).
    EXPECT_EQ(d->protected_info.chksum[0], 0xFF);
    EXPECT_EQ(d->protected_info.chksum[1], 0xFF);
  }
  // Taking the thirtieth entry leaves no next position, and index 30 is likewise one past the end.
  EXPECT_EQ(pos, nullptr);
  EXPECT_EQ(GetCurDevice(30), nullptr);
  EXPECT_EQ(aliasOf(GetCurDevice(0)), "GW1");
  EXPECT_EQ(aliasOf(GetCurDevice(29)), "GW30");
  // Filing touches no reply counter.
  for (int v : m_state) EXPECT_EQ(v, 9);
}

TEST_F(DeviceRegistry, AfterDelDeviceListTheNextReplyTakesTheFirstSlotAgain) {
  for (int k = 1; k <= 30; ++k) fileReply(discoveryReply(macN(k), "GW", lanIp(k)));
  // The slot's address is kept across the deletion to show that the same storage is used again,
  // not merely the same index.
  device_info* firstSlot = GetCurDevice(0);
  Del_deviceList();
  EXPECT_EQ(deviceList_Count(), 0);
  EXPECT_EQ(deviceList_GetHeadPos(), nullptr);
  EXPECT_EQ(GetCurDevice(0), nullptr);
  fileReply(discoveryReply(macN(40), "NEW", lanIp(40)));
  ASSERT_EQ(deviceList_Count(), 1);
  EXPECT_EQ(GetCurDevice(0), firstSlot);
  EXPECT_EQ(aliasOf(firstSlot), "NEW");
}

TEST_F(DeviceRegistry, ClsDevicesThenDelDeviceListFreesAllThirtySlots) {
  for (int k = 1; k <= 30; ++k) fileReply(discoveryReply(macN(k), "GW", lanIp(k)));
  Cls_devices();
  Del_deviceList();
  EXPECT_EQ(deviceList_Count(), 0);
  // The MACs 51 to 80 are new, so no reply can pass for a duplicate of the first round. A slot
  // left occupied would hold the count below 30.
  for (int k = 1; k <= 30; ++k) fileReply(discoveryReply(macN(k + 50), "B", lanIp(k)));
  EXPECT_EQ(deviceList_Count(), 30);
}

TEST_F(DeviceRegistry, DelDeviceListAloneFreesAllThirtySlots) {
  for (int k = 1; k <= 30; ++k) fileReply(discoveryReply(macN(k), "GW", lanIp(k)));
  Del_deviceList();
  // One reply more than the pool holds: the last slot must keep host 30, with host 31 dropped.
  for (int k = 1; k <= 31; ++k) fileReply(discoveryReply(macN(k + 50), "C", lanIp(k)));
  ASSERT_EQ(deviceList_Count(), 30);
  EXPECT_EQ(GetCurDevice(29)->lan_port.ip_addr[3], 30);
}

TEST_F(DeviceRegistry, TheIdentityTripleDecidesWhatIsOneGateway) {
  Bytes first = discoveryReply(macN(1), "Office", lanIp(1), 5, 20);
  struct Case {
    const char* what;
    Bytes reply;
    int countAfter;
  } cases[] = {
      {"same reply again", first, 1},
      {"fwMinor only", discoveryReply(macN(1), "Office", lanIp(1), 5, 21), 1},
      {"WAN MAC and password differ",
       [&] {
         Bytes b = first;
         // The device record starts at byte 12 of the reply, after the header. Its two checksum
         // bytes come first, so the WAN MAC begins at 14; the password follows the name at 64.
         b[14] = 0x99;
         b[64] = 'X';
         return b;
       }(),
       1},
      {"name differs", discoveryReply(macN(1), "Office2", lanIp(1)), 2},
      {"name differs after its NUL only",
       [&] {
         Bytes b = first;
         // The name occupies bytes 44 to 63, and "Office" ends with its NUL at 50. Changing byte
         // 63 still makes a second entry, so all 20 bytes are compared rather than the text up to
         // the NUL.
         b[44 + 19] = 'z';
         return b;
       }(),
       2},
      {"LAN IP differs", discoveryReply(macN(1), "Office", lanIp(2)), 2},
      {"LAN MAC differs", discoveryReply(macN(2), "Office", lanIp(1)), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty registry, so its count depends on the two replies alone.
    Del_deviceList();
    fileReply(first);
    fileReply(c.reply);
    EXPECT_EQ(deviceList_Count(), c.countAfter);
    // A duplicate is dropped, not merged: the reply with version 21 leaves the stored 20 in place.
    EXPECT_EQ(GetCurDevice(0)->fwMinor, 20);  // the first reply's version stays
  }
}

TEST_F(DeviceRegistry, StoredEntryIsTheReplysDeviceInfo) {
  Bytes r = discoveryReply(macN(7), "Lab", {10, 0, 0, 7}, 3, 4);
  fileReply(r);
  const auto* stored = reinterpret_cast<const std::uint8_t*>(GetCurDevice(0));
  Bytes expect(r.begin() + 12, r.end());
  // The in-use marker overwrites the two checksum bytes; the other 84 of the record's 86 must
  // match the reply.
  expect[0] = expect[1] = 0xFF;
  EXPECT_EQ(Bytes(stored, stored + 86), expect);
}

TEST_F(DeviceRegistry, ShortDiscoveryReplyIsDroppedWhole) {
  Bytes r = discoveryReply(macN(1), "GW", lanIp(1));
  // A full reply is 12 header bytes plus 86 record bytes, 98 in all, so 97 is short by just one.
  r.resize(97);
  fileReply(r);
  EXPECT_EQ(deviceList_Count(), 0);
}

TEST_F(DeviceRegistry, LookUpAndAddWorkOnRecordsToo) {
  device_info d{};
  d.protected_info.LAN_node_addr[5] = 1;
  std::memcpy(d.sys.device_alias, "X", 1);
  EXPECT_FALSE(LookUpDevList(&d));
  AddToDevList(&d);
  EXPECT_TRUE(LookUpDevList(&d));
  device_info copies[DEVICE_SLOTS];
  EXPECT_EQ(copyDeviceList(copies, DEVICE_SLOTS), 1);
  EXPECT_EQ(copies[0].protected_info.LAN_node_addr[5], 1);
  // The second argument limits the number of records copied, so a limit of zero gives zero
  // although one entry is filed.
  EXPECT_EQ(copyDeviceList(copies, 0), 0);
}

}  // namespace
