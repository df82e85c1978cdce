// The table beside the registry's slots: where each gateway answered, and the PC address that
// faces it.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "link/NetInterfaces.h"
#include "tests/support/LinkFixture.h"

namespace {

using namespace linktest;

// Pins the PC's own address through VORNET_HOST_ADDR, so the fallback gives the same result on any
// machine. SetUp keeps the previous value and TearDown puts it back before the base fixture is
// taken down. In between, the tests file gateways without an arrival or send one discovery.
class DeviceArrivalTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (const char* old = std::getenv("VORNET_HOST_ADDR")) m_old = old;
    setenv("VORNET_HOST_ADDR", "10.1.2.3", 1);
  }
  void TearDown() override {
    if (m_old.empty())
      unsetenv("VORNET_HOST_ADDR");
    else
      setenv("VORNET_HOST_ADDR", m_old.c_str(), 1);
    LinkTest::TearDown();
  }
  std::string m_old;
};

TEST_F(DeviceArrivalTest, EntriesFiledWithoutAnArrivalFallBackToThePcsOwnAddress) {
  // OnAck called directly and AddToDevList know nothing of the interface.
  std::int32_t state[CMD_STATE_SLOTS] = {};
  feed(discoveryReply(macN(1), "gw-one", {192, 168, 7, 2}), state);
  device_info second{};
  std::memcpy(second.sys.device_alias, "gw-two", 6);
  AddToDevList(&second);
  ASSERT_EQ(deviceList_Count(), 2);
  DeviceArrival a;
  EXPECT_FALSE(deviceArrival(0, &a));
  EXPECT_FALSE(deviceArrival(1, &a));
  // Index 2 is one past the two filed entries.
  EXPECT_FALSE(deviceArrival(2, &a));
  EXPECT_EQ(pcAddressFor(GetCurDevice(0)), htonl(0x0A010203));
  EXPECT_EQ(pcAddressFor(nullptr), htonl(0x0A010203));
  // GetHostIP takes no gateway as an argument, so the first entry is made the selected device
  // beforehand.
  std::memcpy(&ThisDevice_mem, GetCurDevice(0), sizeof ThisDevice_mem);
  EXPECT_EQ(GetHostIP(), htonl(0x0A010203));
}

TEST_F(DeviceArrivalTest, AFaultHookSeesOneBroadcastWhateverTheInterfaces) {
  // The address -1 becomes 0xFFFFFFFF, the broadcast address expected below.
  SendCommand(7, CMD_DISCOVER, -1, 0);
  auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].addr, 0xFFFFFFFFu);
  EXPECT_EQ(sent[0].portNet, htons(777));
  EXPECT_EQ(sent[0].bytes, header(0x01));
}

}  // namespace
