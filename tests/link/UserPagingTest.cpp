// User-list paging driven through OnAck with hand-built pages; every request the library sends
// is captured, never put on a wire.
#include <gtest/gtest.h>

#include "tests/support/LinkFixture.h"

namespace {

using namespace linktest;

// Feeds hand-built user-list pages to the library and checks which users it files, what it
// requests next and when it stops. The helpers build 90-byte records and wrap them in a page with
// a first index and a count, and feedPage delivers that page with the fixture's counter array and
// window. The state under test is global: expectUsrNdx is the awaited index, Glb_RxBuf takes the
// request or the lease clock, and the list grows from page to page. A page is accepted when its
// first index equals expectUsrNdx, so a test that starts over must reset the index along with the
// list.
const Bytes kGwMac = {0x00, 0x50, 0xBA, 0x11, 0x22, 0x33};

// One 90-byte user record.
Bytes userRecord(int n, std::int16_t nameLen, const std::string& name) {
  // Bytes that are not set below stay zero. The name field starts at 46, so a 16-character name
  // ends at 61 and byte 62 lies between it and the valid flag at 63.
  Bytes r(90, 0);
  r[0] = 0x03;                          // state 0x0003
  r[2] = static_cast<std::uint8_t>(n);  // IP 192.168.0.n as a little-endian number
  r[3] = 0x00;
  r[4] = 0xA8;
  r[5] = 0xC0;
  put(r, 6, {0x10, 0x0E, 0x00, 0x00});  // lease end 3600
  // The length goes out as two raw bytes, low one first, so -1 becomes FF FF. It is independent of
  // the text, which lets a test claim a length that the name does not have.
  r[44] = static_cast<std::uint8_t>(nameLen);
  r[45] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(nameLen) >> 8);
  putText(r, 46, name);
  r[63] = 1;  // valid
  put(r, 84, {0x00, 0x11, 0x22, 0x33, 0x44, static_cast<std::uint8_t>(n)});
  return r;
}

// count is written as given and not taken from records.size(), so a page can promise more records
// than it carries. tail follows the last record; on an end page its first four bytes are the lease
// clock.
Bytes page(std::uint16_t first, std::int16_t count, const std::vector<Bytes>& records,
           const Bytes& tail = {}) {
  Bytes b = header(0x86, kGwMac);
  b.push_back(static_cast<std::uint8_t>(first));
  b.push_back(static_cast<std::uint8_t>(first >> 8));
  b.push_back(static_cast<std::uint8_t>(count));
  b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(count) >> 8));
  for (const auto& r : records) b.insert(b.end(), r.begin(), r.end());
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes usersFrom(int first, int count, std::vector<Bytes>* records) {
  // The stated length of 5 fits host0 to host9. From index 10 on the text has six characters and
  // the filed name would be cut to five, so compare names for the first ten users only.
  for (int k = 0; k < count; ++k)
    records->push_back(userRecord(first + k, 5, "host" + std::to_string(first + k)));
  return {};
}

// The 16-byte page request, addressed to the gateway in ThisDevice_mem.
Bytes pageRequest(std::uint8_t lo, std::uint8_t hi) {
  // lo and hi are the index of the next wanted user, low byte first, and the last two bytes are
  // reserved zeros. Index 10 gives 0A 00 00 00 after the command word.
  return {0x7E, 0xFF, 0xE1, 0x88, 0x00, 0x50, 0xBA, 0x11, 0x22, 0x33, 0x06, 0x00, lo, hi, 0, 0};
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  POSITION pos = usrBrowseList_HEAD();
  while (pos) out.push_back(usrBrowseList_Next(&pos)->hostName);
  return out;
}

class UserPaging : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Requests are addressed to the MAC in ThisDevice_mem, so it has to be there before the first
    // page triggers one.
    std::memcpy(ThisDevice_mem.protected_info.LAN_node_addr, kGwMac.data(), 6);
    ask(42, CMD_USER_LIST);  // the window starts the paging
  }
  void TearDown() override {
    // An accepted page leaves this timer running for m_wnd, which is destroyed with the fixture,
    // so it is stopped here first.
    plat::killTimer(&m_wnd, TIMER_USER_PAGE);
    LinkTest::TearDown();
  }
  Bytes pageOf(int first, int count) {
    std::vector<Bytes> recs;
    usersFrom(first, count, &recs);
    return page(static_cast<std::uint16_t>(first), static_cast<std::int16_t>(count), recs,
                {0, 0, 0, 0});
  }
  void feedPage(const Bytes& d) { feed(d, m_state, &m_wnd, 42); }
  NullWindow m_wnd;
  // Slot 0 is the counter that the paging changes. The sevens are markers that show whether
  // another command's slot was touched.
  std::int32_t m_state[CMD_STATE_SLOTS] = {1, 7, 7, 7, 7};
};

TEST_F(UserPaging, ThreePagesLeaveTenUsersInIndexOrder) {
  feedPage(pageOf(0, 5));
  EXPECT_EQ(expectUsrNdx, 5);
  // An accepted page sets the counter to 3, whatever it was before; the fixture started it at 1.
  EXPECT_EQ(m_state[0], 3);
  EXPECT_TRUE(plat::timerActive(&m_wnd, TIMER_USER_PAGE));
  auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, pageRequest(5, 0));
  EXPECT_EQ(sent[0].socket, 42u);
  EXPECT_EQ(sent[0].addr, 0xFFFFFFFFu);
  EXPECT_EQ(sent[0].portNet, htons(777));
  // The request is also left in Glb_RxBuf with its length, so the shared buffer no longer holds
  // earlier data once a page has been handled.
  EXPECT_EQ(Glb_RxLen, 16);
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + 16), pageRequest(5, 0));

  // Timer and counter are put back by hand, so the checks after the second page prove that this
  // page armed and set them itself.
  plat::killTimer(&m_wnd, TIMER_USER_PAGE);
  m_state[0] = 1;
  feedPage(pageOf(5, 5));
  EXPECT_EQ(expectUsrNdx, 10);
  EXPECT_EQ(m_state[0], 3);
  EXPECT_TRUE(plat::timerActive(&m_wnd, TIMER_USER_PAGE));
  ASSERT_EQ(m_capture.sent().size(), 2u);
  EXPECT_EQ(m_capture.sent()[1].bytes, pageRequest(10, 0));

  // End page: count 0 at the awaited index, lease clock 0x00012345 behind it.
  feedPage(page(10, 0, {}, {0x45, 0x23, 0x01, 0x00}));
  EXPECT_EQ(m_state[0], 0);
  EXPECT_EQ(expectUsrNdx, 10);
  EXPECT_EQ(m_capture.sent().size(), 2u);  // nothing more requested
  std::uint32_t clock;
  // The four clock bytes are copied to the start of Glb_RxBuf in wire order, so 45 23 01 00 reads
  // as 0x00012345 on a little-endian host.
  std::memcpy(&clock, Glb_RxBuf, 4);
  EXPECT_EQ(clock, 0x00012345u);

  EXPECT_EQ(usrBrowseList_Count(), 10);
  EXPECT_EQ(usrBrowseList_IsEmpty(), 0);
  std::vector<std::string> expect;
  for (int k = 0; k < 10; ++k) expect.push_back("host" + std::to_string(k));
  EXPECT_EQ(names(), expect);
  for (int v : {1, 2, 3, 4}) EXPECT_EQ(m_state[v], 7);
}

TEST_F(UserPaging, FieldsOfAUserRecord) {
  Bytes rec = userRecord(9, 5, "alpha");
  feedPage(page(0, 1, {rec}));
  POSITION pos = usrBrowseList_HEAD();
  usrlist* u = usrBrowseList_Next(&pos);
  ASSERT_NE(u, nullptr);
  // Next moves the position on as it returns an entry, so it is null after the only one.
  EXPECT_EQ(pos, nullptr);
  EXPECT_STREQ(u->hostName, "alpha");
  EXPECT_EQ(u->ipAddr, 0xC0A80009u);
  EXPECT_EQ(u->state, 3);
  EXPECT_EQ(u->nameLen, 5);
  EXPECT_EQ(u->leaseEnd, 3600u);
  EXPECT_EQ(u->valid, 1);
  EXPECT_EQ(Bytes(u->macAddr, u->macAddr + 6), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x09}));
}

TEST_F(UserPaging, NameLengthsOutsideZeroToSixteenGiveEmptyNames) {
  struct Case {
    std::int16_t len;
    std::string sent, expect;
    // The length is stored unchanged even when the name is refused, so -1 is expected back as
    // 0xFFFF.
    std::uint16_t nameLen;
  } cases[] = {
      {0, "ignored", "", 0},
      {16, "sixteen-chars-xx", "sixteen-chars-xx", 16},
      {17, "seventeen-chars-x", "", 17},
      {-1, "minus", "", 0xFFFF},
      {3, "abcdef", "abc", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.len);
    // List and index are cleared together. With the index still at 1 from the previous case, a
    // page starting at 0 would be dropped.
    Remove_usrBrowseList();
    expectUsrNdx = 0;
    Bytes rec = userRecord(4, c.len, c.sent.substr(0, 16));
    // The seventeenth character goes straight into byte 62, just before the valid flag, so the
    // text really is as long as the record claims.
    if (c.sent.size() > 16) rec[62] = static_cast<std::uint8_t>(c.sent[16]);
    feedPage(page(0, 1, {rec}));
    POSITION pos = usrBrowseList_HEAD();
    usrlist* u = usrBrowseList_Next(&pos);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(u->hostName), c.expect);
    EXPECT_EQ(u->nameLen, c.nameLen);
    EXPECT_EQ(u->ipAddr, 0xC0A80004u);  // the other fields are filled all the same
    EXPECT_EQ(u->leaseEnd, 3600u);
    EXPECT_EQ(u->valid, 1);
  }
}

TEST_F(UserPaging, PagesThatAreNotAwaitedOrDoNotFitAreDroppedWhole) {
  feedPage(pageOf(0, 3));
  ASSERT_EQ(expectUsrNdx, 3);
  ASSERT_EQ(m_capture.sent().size(), 1u);
  Bytes twoOfThree = pageOf(3, 3);
  // Cuts the third record one byte short: 16 + 180 + 89 = 285, where three whole records need 286.
  // The two complete records must not be filed either.
  twoOfThree.resize(16 + 90 * 2 + 89);
  std::vector<Bytes> one;
  usersFrom(3, 1, &one);
  Bytes headerOnly = pageOf(3, 1);
  // One byte less than the 16 that hold header, first index and count.
  headerOnly.resize(15);
  struct Case {
    const char* what;
    Bytes datagram;
  } cases[] = {
      {"repeated first page", pageOf(0, 3)},
      {"late page beyond the awaited one", pageOf(6, 2)},
      {"end page at another index", page(0, 0, {}, {1, 2, 3, 4})},
      {"records cut off", twoOfThree},
      {"count says 2, one record", page(3, 2, one)},
      {"negative count", page(3, -1, one)},
      {"shorter than the page header", headerOnly},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // 2 is neither the 0 of an ended paging nor the 3 of an accepted page, so either change would
    // show.
    m_state[0] = 2;
    // A marker for the end page in the table: had its clock been copied, the first byte would be
    // 1.
    std::memset(Glb_RxBuf, 0xAB, 4);
    feedPage(c.datagram);
    EXPECT_EQ(usrBrowseList_Count(), 3);
    EXPECT_EQ(expectUsrNdx, 3);
    EXPECT_EQ(m_state[0], 2);
    EXPECT_EQ(m_capture.sent().size(), 1u);
    EXPECT_EQ(Glb_RxBuf[0], 0xAB);
  }
}

TEST_F(UserPaging, EndPageWithoutClockBytesLeavesTheBufferAlone) {
  std::memcpy(Glb_RxBuf, pageRequest(0, 0).data(), 16);
  m_state[0] = 2;
  feedPage(page(0, 0, {}));  // 16 bytes
  EXPECT_EQ(m_state[0], 0);
  EXPECT_EQ(Bytes(Glb_RxBuf, Glb_RxBuf + 16), pageRequest(0, 0));
  EXPECT_TRUE(m_capture.sent().empty());
}

TEST_F(UserPaging, RequestAfterAConfigurationWriteCarriesZeroReservedBytes) {
  // A configuration write carries devCfg_mem from byte 12 on, so 0x5A would turn up in bytes 14
  // and 15 of the page request if anything of the write were left there.
  std::memset(devCfg_mem, 0x5A, sizeof devCfg_mem);
  SendCommand(42, CMD_SET_CONFIG, 0xFFFFFFFF, 1);
  feedPage(pageOf(0, 1));
  auto sent = m_capture.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, pageRequest(1, 0));
}

TEST_F(UserPaging, RemoveEmptiesTheList) {
  feedPage(pageOf(0, 4));
  ASSERT_EQ(usrBrowseList_Count(), 4);
  Remove_usrBrowseList();
  EXPECT_EQ(usrBrowseList_IsEmpty(), 1);
  EXPECT_EQ(usrBrowseList_HEAD(), nullptr);
  EXPECT_EQ(usrBrowseList_Count(), 0);
}

}  // namespace

namespace {

using namespace linktest;

// A peer that answers every page with 16 more users: the library files USER_LIST_LIMIT of them,
// ends the paging as an end page would (counter 0, nothing more requested) and says that the
// list is incomplete.
TEST_F(UserPaging, APeerThatNeverEndsTheListIsCutAtTheLimit) {
  int pages = 0;
  while (m_state[0] != 0 && pages < USER_LIST_LIMIT) {  // bounded: at most one page per user
    // The peer echoes the awaited index, so no page is dropped for its position and the limit
    // alone can stop the loop.
    feedPage(pageOf(expectUsrNdx, 16));
    ++pages;
  }
  EXPECT_EQ(usrBrowseList_Count(), USER_LIST_LIMIT);
  EXPECT_EQ(m_state[0], 0);
  EXPECT_EQ(usrBrowseList_IsIncomplete(), 1);
  EXPECT_EQ(pages, USER_LIST_LIMIT / 16 + 1);
  // The page that found the list full asked for nothing more.
  EXPECT_EQ(m_capture.sent().size(), static_cast<std::size_t>(USER_LIST_LIMIT / 16));
  Remove_usrBrowseList();
  EXPECT_EQ(usrBrowseList_IsIncomplete(), 0);
}

TEST_F(UserPaging, APageThatOverrunsTheLimitIsFiledUpToIt) {
  expectUsrNdx = 0;
  // The sums here need a USER_LIST_LIMIT divisible by 16. Were it 160, nine pages would give 144
  // users and ten more 154; of the last sixteen, six would be filed.
  for (int i = 0; i < USER_LIST_LIMIT / 16 - 1; ++i) feedPage(pageOf(expectUsrNdx, 16));
  feedPage(pageOf(expectUsrNdx, 10));
  ASSERT_EQ(usrBrowseList_Count(), USER_LIST_LIMIT - 6);
  EXPECT_EQ(usrBrowseList_IsIncomplete(), 0);
  feedPage(pageOf(expectUsrNdx, 16));
  EXPECT_EQ(usrBrowseList_Count(), USER_LIST_LIMIT);
  EXPECT_EQ(usrBrowseList_IsIncomplete(), 1);
  EXPECT_EQ(m_state[0], 0);
}

TEST_F(UserPaging, AnIndexThatWouldNoLongerAdvanceEndsThePaging) {
  // Starts just below 32767, the top of a signed 16-bit index, without feeding the thousands of
  // users before it.
  expectUsrNdx = 32760;
  feedPage(pageOf(32760, 16));  // the next index, 32776, does not fit expectUsrNdx
  EXPECT_EQ(m_state[0], 0);
  EXPECT_EQ(expectUsrNdx, 32760);
  EXPECT_EQ(usrBrowseList_IsIncomplete(), 1);
  EXPECT_TRUE(m_capture.sent().empty());
}

// The counter drops to 0 for a proper end as well as for a cut list, so the incomplete flag is
// what tells them apart.
TEST_F(UserPaging, AnEndPageLeavesTheListComplete) {
  feedPage(pageOf(0, 3));
  feedPage(page(3, 0, {}, {1, 0, 0, 0}));
  EXPECT_EQ(m_state[0], 0);
  EXPECT_EQ(usrBrowseList_IsIncomplete(), 0);
}

}  // namespace
