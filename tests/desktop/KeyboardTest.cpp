// The sheet and the main window without a mouse: Tab order, address controls, radio groups,
// page keys, the list's context menu and pasting into a limited edit.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <vector>

#include <QTreeView>

#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "platform/Profile.h"
#include "tests/desktop/SheetFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/QtMessageGuard.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"
#include "widgets/PropertySheet.h"

namespace desktop {
namespace {

// Control ids as the pages register them; the tests look widgets up by these numbers through
// control<>().
constexpr int kLanIp = 1006, kLanMask = 1008, kDhcp = 1028, kStart = 1013, kPoolSize = 1015;

// Gives the edit of a single octet, with field 0 the leftmost, or null when the page has no
// address control under that id. Callers that use the result unchecked rely on the control being
// there.
QWidget* ipField(QWidget* page, int id, int field) {
  auto* ip = control<ui::IpAddressCtrl>(page, id);
  return ip ? ip->fieldEdit(field) : nullptr;
}

// Walks one full Tab cycle from the first octet of the LAN address. The list holds eight stops and
// ends with the starting widget, so the eighth press also proves that the order wraps round.
TEST_F(SheetTest, TabGoesThroughThePageThenSaveCancelAndTheTabBar) {
  QWidget* page = showPage(kLocalPort);
  QWidget* first = ipField(page, kLanIp, 0);
  ASSERT_NE(first, nullptr);
  first->setFocus(Qt::TabFocusReason);
  // One stop per address control, the radio group at its checked button (DHCP is on).
  const std::vector<QWidget*> expected = {
      ipField(page, kLanMask, 0), control<QWidget>(page, kDhcp),
      ipField(page, kStart, 0),   control<QWidget>(page, kPoolSize),
      m_sheet->okButton(),        m_sheet->cancelButton(),
      m_sheet->tabBar(),          first};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // The key goes to whatever has the focus now, so each stop depends on the one before. A wrong
    // stop ends the test at once, because the later comparisons would be shifted.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* now = QApplication::focusWidget();
    ASSERT_EQ(now, expected[i]) << "stop " << i << ": "
                                << (now ? now->metaObject()->className() : "none") << " #"
                                << (now ? now->objectName().toStdString() : "");
  }
  // And back: Shift+Tab from the first control is the tab bar, from the mask the LAN address.
  QTest::keyClick(first, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), m_sheet->tabBar());
  // Starts at the third octet of the mask on purpose: Shift+Tab has to leave the whole address
  // control, not step to its second octet.
  ipField(page, kLanMask, 2)->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), first);
}

TEST_F(SheetTest, ArrowsAndDotMoveBetweenTheOctetsOfOneAddress) {
  QWidget* page = showPage(kLocalPort);
  auto* f0 = qobject_cast<QLineEdit*>(ipField(page, kLanIp, 0));
  f0->setFocus(Qt::OtherFocusReason);
  // Right crosses into the next octet from the end of the text, so the cursor is put there first;
  // Home below does the same for Left.
  f0->setCursorPosition(f0->text().size());
  QTest::keyClick(f0, Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), ipField(page, kLanIp, 1));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), f0);
  QTest::keyClick(f0, Qt::Key_Period);
  EXPECT_EQ(QApplication::focusWidget(), ipField(page, kLanIp, 1));
}

TEST_F(SheetTest, ControlTabAndControlPageKeysChangeThePage) {
  showPage(kManage);
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int page;
  };
  // The cases form a chain, each starting on the page the previous one left: 0, 1, 2, 1, 0, then
  // back past the first page to 5 and forward again to 0. Reordering them or dropping one changes
  // what the rest must expect.
  const Case cases[] = {{Qt::Key_Tab, Qt::ControlModifier, kLocalPort},
                        {Qt::Key_PageDown, Qt::ControlModifier, kGlobalPort},
                        {Qt::Key_PageUp, Qt::ControlModifier, kLocalPort},
                        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kManage},
                        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, kAdvance},
                        {Qt::Key_Tab, Qt::ControlModifier, kManage}};
  for (const Case& c : cases) {
    // After a page change nothing may hold the focus, and keyClick needs a widget, so the sheet
    // itself takes the key then.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_sheet.get();
    QTest::keyClick(focus, c.key, c.mods);
    QApplication::processEvents();
    EXPECT_EQ(m_sheet->activeIndex(), c.page) << "key " << c.key;
    EXPECT_EQ(m_sheet->tabBar()->currentIndex(), c.page);
  }
}

TEST_F(SheetTest, APasteIsCutToTheEditsLimitAsTypingIs) {
  QWidget* page = showPage(kLocalPort);
  auto* pool = qobject_cast<ui::Edit*>(control<QWidget>(page, kPoolSize));
  ASSERT_NE(pool, nullptr);
  // The expected strings below are worked out for a limit of 3, so another limit stops the test
  // here.
  ASSERT_EQ(pool->limit(), 3);
  pool->setFocus(Qt::OtherFocusReason);
  pool->clear();
  QApplication::clipboard()->setText("12345");
  QTest::keySequence(pool, QKeySequence::Paste);
  EXPECT_EQ(pool->text(), "123");
  // Into "9" before its end: what fits of the paste, the rest of the text kept.
  pool->setText("9");
  // The clipboard still holds "12345". With a limit of 3 and one character kept, two fit: "12"
  // goes in before "9" and gives "129".
  pool->setCursorPosition(0);
  pool->paste();
  EXPECT_EQ(pool->text(), "129");
  // A text set by the program stays whole.
  pool->setText("123456");
  EXPECT_EQ(pool->text(), "123456");
}

TEST(MainWindowKeys, ShiftF10AndTheMenuKeyOpenTheListsContextMenu) {
  TempDir dir("vornet-keys");
  // Set before the frame is built and changed again after the inner scope has destroyed it, so the
  // frame lives entirely on the temporary profile.
  plat::setProfilePath(dir.file("win.ini"));
  {
    vtest::ScopedUi ui;
    CMainFrame frame;
    QApplication::setActiveWindow(&frame);
    DeviceListCtrl* list = frame.view()->list();
    list->selectItem(list->insertItem("gw1"));
    QWidget* view = list->currentView();
    view->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    for (auto [key, mods] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)},
                             std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
      // The offscreen platform cannot grab the keyboard for a popup, and Qt warns about it.
      // Unannounced, that warning would fail the test.
      vtest::ExpectQtMessage offscreen("does not support grabbing the keyboard");
      QTest::keyClick(view, key, mods);
      QApplication::processEvents();
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      ASSERT_NE(menu, nullptr) << "key " << key;
      EXPECT_FALSE(menu->actions().isEmpty());
      // Closed before the next pass, so the popup found then can be the one opened by the second
      // key and not a leftover of the first.
      menu->close();
      QApplication::processEvents();
    }
  }
  plat::setProfilePath("");
}

}  // namespace
}  // namespace desktop
