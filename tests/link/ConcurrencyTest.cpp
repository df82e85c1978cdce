// A worker that sends and walks the registry while the window thread files replies and pages:
// no torn datagram, no lost entry, no walk over a half-added one. Meant for the sanitizer build.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/LinkFixture.h"

namespace {

using namespace linktest;

// Sets a worker that sends discoveries and walks the registry against the main thread, which feeds
// 30 gateway replies with 8 one-user pages after each. Problems, totals and captured datagrams are
// checked after the join. The product 30 * 8 = 240 has to stay within 255, because the page index
// is built in one byte and its high byte is expected to be zero.
constexpr int kPagesPerReply = 8;

TEST_F(LinkTest, WorkerSendsAndWalksWhileTheWindowThreadFilesReplies) {
  std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, macN(99).data(), 6);
  ask(5, CMD_USER_LIST);
  std::atomic<bool> filingDone{false};
  std::atomic<int> walks{0};
  std::vector<std::string> problems;

  std::thread worker([&] {
    int lastCount = 0;
    // At least 50 rounds run even if the filing finishes first.
    for (int i = 0; i < 200000 && (!filingDone.load() || i < 50); ++i) {
      SendCommand(5, CMD_DISCOVER, 0xFFFFFFFF, 0);
      int count = deviceList_Count();
      if (count < lastCount) problems.push_back("count went down");
      lastCount = count;
      int walked = 0;
      // The walk stops after DEVICE_SLOTS + 1 entries, so a list that loops is reported below
      // instead of hanging the test.
      for (POSITION pos = deviceList_GetHeadPos(); pos && walked <= DEVICE_SLOTS;) {
        device_info* d = deviceList_GetNext(&pos);
        if (d->protected_info.chksum[0] != 0xFF || d->protected_info.chksum[1] != 0xFF ||
            d->sys.device_alias[0] != 'G')
          problems.push_back("walked over an entry not in use");
        ++walked;
      }
      // The count was taken before the walk and nothing is deleted meanwhile, so a walk may be
      // longer than the count but not shorter.
      if (walked < count || walked > DEVICE_SLOTS) problems.push_back("walk length off");
      walks.fetch_add(1);
    }
  });

  std::int32_t state[CMD_STATE_SLOTS] = {};
  plat::SOCKET s = 5;
  for (int k = 1; k <= 30; ++k) {
    feed(discoveryReply(macN(k), "GW" + std::to_string(k), {192, 168, 0, std::uint8_t(k)}), state,
         nullptr, s);
    // One-user pages at the awaited index: the library requests the next page by itself.
    for (int j = 0; j < kPagesPerReply; ++j) {
      Bytes page = header(0x86, macN(99));
      page.push_back(static_cast<std::uint8_t>(expectUsrNdx));
      page.push_back(0);
      page.push_back(1);
      page.push_back(0);
      page.resize(16 + 90, 0);
      feed(page, state, nullptr, s);
    }
    std::this_thread::yield();
  }
  filingDone.store(true);
  worker.join();

  // After the join the vector can be read without a lock; front() is evaluated only if the check
  // fails, so an empty vector is never accessed.
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_GT(walks.load(), 0);
  EXPECT_EQ(deviceList_Count(), 30);
  EXPECT_EQ(usrBrowseList_Count(), 30 * kPagesPerReply);
  const Bytes discover = {0x7E, 0xFF, 0xE1, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00};
  int pages = 0;
  // Discoveries and page requests may interleave in any order, but the requests must carry the
  // indexes 1 to 240 in sequence.
  for (const auto& d : m_capture.sent()) {
    if (d.bytes.size() == 12) {
      ASSERT_EQ(d.bytes, discover);
    } else {
      ++pages;
      ASSERT_EQ(d.bytes, (Bytes{0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x00, 0x00, 99, 0x06,
                                0x00, static_cast<std::uint8_t>(pages), 0x00, 0x00, 0x00}));
    }
  }
  EXPECT_EQ(pages, 30 * kPagesPerReply);
  plat::killTimer(nullptr, TIMER_USER_PAGE);
}

}  // namespace
