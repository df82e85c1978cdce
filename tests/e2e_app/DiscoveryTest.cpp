// Discovery at start-up and on Find Device against gatewayd.
#include "tests/support/qt/E2eAppFixture.h"

namespace e2e {
namespace {

const Bytes kDiscover = hex("7E FF E1 88 FF FF FF FF FF FF 01 00");

TEST_F(E2eApp, StartupListsGatewaysInTheOrderOfTheirFirstAnswers) {
  // Gateway 1 answers late, so gateway 2 comes first; gateway 2's name fills all 20 bytes.
  startLan({{"--fault", "delay=150"}, {"--name", "ABCDEFGHIJKLMNOPQRST"}});
  // The rounds are timed on the virtual clock, which waits a second of quiet before it jumps:
  // far longer than the late gateway's 150 ms, so both answers still come within the rounds.
  plat::useVirtualClock(true, 1000);
  const plat::Millis start = plat::nowMs();
  openView();
  for (unsigned id : {32775u, 32779u, 32776u}) EXPECT_FALSE(buttonEnabled(id)) << id;
  EXPECT_TRUE(buttonEnabled(32774));
  ASSERT_TRUE(waitListed(2, 20000));
  const plat::Millis took = plat::nowMs() - start;
  EXPECT_GE(took, 1000);
  EXPECT_LE(took, 1100);

  EXPECT_EQ(list().itemCount(), 2);
  EXPECT_EQ(list().itemText(0, 0), "ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(list().itemText(0, 1), "192.168.0.2");
  EXPECT_EQ(list().itemText(1, 0), "GX-410-1");
  EXPECT_EQ(list().itemText(1, 1), "192.168.0.1");
  EXPECT_EQ(list().firstSelected(), 0);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
  EXPECT_EQ(m_frame->statusText(), "");
  EXPECT_EQ(view().setupSocket(), 0u) << "the socket is closed when the discovery ends";
  EXPECT_TRUE(ui().boxes().empty());

  auto sent = m_capture->requests(1);
  ASSERT_EQ(sent.size(), 2u);
  for (auto& d : sent) EXPECT_EQ(d.bytes, kDiscover);
  EXPECT_EQ(sent[1].virtualAt - sent[0].virtualAt, 500);

  // Find Device empties the list at once and fills it after its six broadcasts.
  m_capture->clear();
  view().onCommand(32774);
  EXPECT_EQ(list().itemCount(), 0);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({false, false, false, false}));
  EXPECT_EQ(ui().waitCursorDepth(), 1);
  const plat::Millis found = plat::nowMs();
  // Both gateways answer the first broadcast within this (real) wait; the next round is a
  // second of quiet away.
  apptest::spinQt([] { return false; }, 600);
  EXPECT_EQ(list().itemCount(), 0) << "the list stays empty while the rounds run";
  ASSERT_TRUE(waitListed(2, 30000));
  const plat::Millis rounds = plat::nowMs() - found;
  EXPECT_GE(rounds, 1200);
  EXPECT_LE(rounds, 1300);
  sent = m_capture->requests(1);
  ASSERT_EQ(sent.size(), 6u);
  for (std::size_t i = 1; i < sent.size(); ++i)
    EXPECT_EQ(sent[i].virtualAt - sent[i - 1].virtualAt, 200) << i;
  EXPECT_EQ(list().itemText(0, 1), "192.168.0.2");
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, true, true, true}));
  EXPECT_EQ(ui().waitCursorDepth(), 0);
}

TEST_F(E2eApp, NoGatewayMeansNotFoundAfterTwoBroadcastsAndAfterFindDevicesSix) {
  startLan({});
  openView();
  ASSERT_TRUE(waitBoxes(1, 20000));
  auto boxes = ui().boxes();
  EXPECT_EQ(boxes[0].text, "Not Found");
  EXPECT_EQ(boxes[0].caption, "Find Device");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
  EXPECT_EQ(m_capture->requests(1).size(), 2u);
  EXPECT_EQ(list().itemCount(), 0);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, false, false, false}));
  EXPECT_EQ(view().setupSocket(), 0u);

  m_capture->clear();
  auto start = std::chrono::steady_clock::now();
  view().onCommand(32774);
  ASSERT_TRUE(waitBoxes(2, 20000));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1100));
  EXPECT_EQ(ui().boxes()[1].text, "Not Found");
  auto sent = m_capture->requests(1);
  EXPECT_EQ(sent.size(), 6u);
  for (auto& d : sent) EXPECT_EQ(d.bytes, kDiscover);
  EXPECT_EQ(toolbarStates(), std::vector<bool>({true, false, false, false}));
  EXPECT_EQ(ui().waitCursorDepth(), 0);
}

TEST_F(E2eApp, FindDeviceChosenAgainDuringItsDiscoveryLeavesTheNormalCursorAtTheEnd) {
  startLan({{}});
  openView();
  ASSERT_TRUE(waitListed(1));
  EXPECT_EQ(ui().waitCursorDepth(), 0);
  // From the menu, whose item stays enabled while the toolbar's button is gray.
  m_frame->menuAction(32774)->trigger();
  apptest::spinQt([] { return false; }, 300);
  m_frame->menuAction(32774)->trigger();
  EXPECT_EQ(ui().waitCursorDepth(), 1);
  ASSERT_TRUE(waitListed(1));
  EXPECT_EQ(ui().waitCursorDepth(), 0);
  // Twice in a row, before the first round has even ticked.
  m_frame->menuAction(32774)->trigger();
  m_frame->menuAction(32774)->trigger();
  ASSERT_TRUE(waitListed(1));
  EXPECT_EQ(ui().waitCursorDepth(), 0);
}

TEST_F(E2eApp, NotFoundCarriesItsReasonAndAChangedInterfaceEmptiesTheListAndFindsAgain) {
  startLan({{}});
  plat::writeProfileString("Network", "Interface", "nosuch0");
  openView();
  ASSERT_TRUE(waitBoxes(1, 20000));
  const std::string reason = "No IPv4 interface is up (chosen: nosuch0)";
  auto boxes = ui().boxes();
  EXPECT_EQ(boxes[0].text, "Not Found");
  EXPECT_EQ(boxes[0].details, reason);
  EXPECT_EQ(m_frame->statusText().toStdString(), reason);

  // Back to all interfaces: Find Device runs by itself and lists the gateway.
  m_capture->clear();
  m_frame->chooseInterface("");
  EXPECT_EQ(ui().waitCursorDepth(), 1) << "Find Device runs at once";
  ASSERT_TRUE(waitListed(1));
  EXPECT_EQ(m_capture->requests(1).size(), 6u);
  EXPECT_EQ(list().itemText(0, 1), "192.168.0.1");

  // To an interface that is not there: the list empties at once, nothing stays listed.
  m_frame->chooseInterface("nosuch0");
  EXPECT_EQ(list().itemCount(), 0);
  ASSERT_TRUE(waitBoxes(2, 20000));
  EXPECT_EQ(ui().boxes()[1].details, reason);
  // The same choice again changes nothing and finds nothing.
  m_capture->clear();
  m_frame->chooseInterface("nosuch0");
  apptest::spinQt([] { return false; }, 300);
  EXPECT_FALSE(discovering());
  m_frame->chooseInterface("");
  ASSERT_TRUE(waitListed(1));
  EXPECT_EQ(ui().boxes().size(), 2u);
}

}  // namespace
}  // namespace e2e
