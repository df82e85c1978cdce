// Window and column sizes as the dialogs define them.
#include <unistd.h>
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTreeWidget>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/CAboutDlg.h"
#include "pages/CServerPickDlg.h"
#include "platform/Socket.h"
#include "tests/support/ScopedUi.h"

#include "tests/desktop/SheetFixture.h"
#include "widgets/Controls.h"
#include "widgets/DialogUnits.h"
#include "widgets/PropertySheet.h"

namespace desktop {
namespace {

TEST_F(SheetTest, TheSheetOpensAtTheSizeOfItsLargestPageAndKeepsIt) {
  const QSize opened = m_sheet->size();
  QTabBar* tabs = m_sheet->tabBar();
  EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << "every tab in sight";
  for (int i = 0; i < m_sheet->pageCount(); ++i) {
    SCOPED_TRACE(m_sheet->page(i)->title().toStdString());
    QWidget* page = showPage(i);
    EXPECT_EQ(m_sheet->size(), opened);
    const QSize need = page->layout()->minimumSize();
    EXPECT_GE(page->width(), need.width());
    EXPECT_GE(page->height(), need.height());
  }
}

TEST_F(SheetTest, PacketFilterIsMeasuredAsItIsShownWithItsIcons) {
  // The sheet's room for its pages is what it measured before any page was shown.
  const QSize measured = m_sheet->findChild<QStackedWidget*>()->minimumSize();
  QWidget* filter = showPage(kPacketFilter);
  EXPECT_GE(measured.height(), filter->sizeHint().height());
  EXPECT_GE(measured.width(), filter->sizeHint().width());
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Run by ScreenSizes below in a process of its own whose one screen has the size asked for.
TEST_F(SheetTest, OnTheScreenAtHandSaveCancelAndEveryControlAreReachable) {
  if (!std::getenv("VORNET_SHEET_SCREEN")) GTEST_SKIP() << "run by ScreenSizes.*";
  const QRect room = m_sheet->screen()->availableGeometry();
  std::printf("screen=%dx%d sheet=%dx%d\n", room.width(), room.height(), m_sheet->width(),
              m_sheet->height());
  EXPECT_TRUE(room.contains(m_sheet->frameGeometry()))
      << m_sheet->frameGeometry().width() << "x" << m_sheet->frameGeometry().height();
  auto* scroll = m_sheet->findChild<QScrollArea*>();
  for (int i = 0; i < m_sheet->pageCount(); ++i) {
    SCOPED_TRACE(m_sheet->page(i)->title().toStdString());
    QWidget* page = showPage(i);
    for (QPushButton* b : {m_sheet->okButton(), m_sheet->cancelButton()})
      EXPECT_TRUE(room.contains(globalRect(b))) << b->text().toStdString();
    // Each control the page offers can be brought into sight.
    for (QWidget* w : page->findChildren<QWidget*>()) {
      if (!w->isVisibleTo(page) || w->focusPolicy() == Qt::NoFocus || !w->isEnabled()) continue;
      if (scroll) scroll->ensureWidgetVisible(w, 0, 0);
      QApplication::processEvents();
      const QRect seen = scroll ? globalRect(scroll->viewport()) : room;
      EXPECT_TRUE(seen.intersected(room).contains(globalRect(w)))
          << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
  }
}

// The sheet on screens of 800 x 600 and 1024 x 600 fits them; from 1024 x 768 on it is as it
// always was.
TEST(ScreenSizes, TheSheetFitsSmallScreensAndIsUnchangedOnLargerOnes) {
  const std::string dir = ::testing::TempDir();
  auto run = [&](int w, int h) {
    const std::string config = dir + "/screen-" + std::to_string(w) + "x" + std::to_string(h);
    std::ofstream(config + ".json")
        << "{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": " << w
        << ", \"height\": " << h << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}";
    const std::string cmd = "VORNET_SHEET_SCREEN=1 QT_QPA_PLATFORM=offscreen:configfile=" + config +
                            ".json /proc/" + std::to_string(::getpid()) +
                            "/exe --gtest_filter=SheetTest.OnTheScreenAtHand* > " + config +
                            ".out 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream in(config + ".out");
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << w << "x" << h << ":\n" << out;
    EXPECT_NE(out.find("screen=" + std::to_string(w) + "x" + std::to_string(h)), std::string::npos)
        << out;
    const auto at = out.find(" sheet=");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
  };
  run(800, 600);
  run(1024, 600);
  const std::string usual = run(1024, 768);
  EXPECT_FALSE(usual.empty());
  EXPECT_EQ(run(1920, 1080), usual) << "nothing changes from 1024 x 768 on";
}

std::vector<int> sectionWidths(QTreeWidget* list) {
  std::vector<int> widths;
  for (int i = 0; i < list->header()->count(); ++i)
    widths.push_back(list->header()->sectionSize(i));
  return widths;
}

TEST_F(SheetTest, VirtualServerColumnsKeepTheirWidthsUpToTheListsEdge) {
  auto* list = control<QTreeWidget>(showPage(kVirtualServer), 1032);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->viewport()->width(), 110 + 110 + 50);  // room left over after "Type"
  EXPECT_EQ(sectionWidths(list), std::vector<int>({110, 110, 50}));
}

TEST(ServerPicker, ColumnsKeepTheirWidthsUpToTheListsEdge) {
  vtest::ScopedUi ui;
  // No socket opens, so nothing leaves the process; the list is set up all the same.
  plat::net::FaultHooks hooks;
  hooks.socket = []() -> std::optional<plat::SOCKET> { return plat::net::INVALID_SOCKET; };
  plat::net::setFaultHooks(hooks);
  {
    CServerPickDlg picker;
    picker.show();
    QApplication::processEvents();
    auto* list = control<QTreeWidget>(&picker, 1014);
    ASSERT_NE(list, nullptr);
    ASSERT_GT(list->viewport()->width(), 130 + 120);
    EXPECT_EQ(sectionWidths(list), std::vector<int>({130, 120}));
    // 178 x 98 dialog units of the System font at 10 points: about 356 x 196 pixels.
    QFont system("System");
    system.setPointSize(10);
    EXPECT_EQ(picker.size(), ui::dialogUnitsToPixels(system, 178, 98));
    EXPECT_NEAR(picker.width(), 356, 20);
    EXPECT_NEAR(picker.height(), 196, 16);
  }
  plat::net::clearFaultHooks();
}

TEST(DialogUnits, TheAboutBoxIs235By55UnitsOfTenPointTimesNewRoman) {
  CAboutDlg box;
  box.show();
  QApplication::processEvents();
  // Liberation Serif stands in for Times New Roman with the same metrics.
  EXPECT_EQ(QFontInfo(box.font()).family(), "Liberation Serif");
  // Base units of about 7 x 15 pixels at 96 dpi: roughly 411 x 103 pixels.
  EXPECT_GE(box.width(), 380);
  EXPECT_LE(box.width(), 415);
  EXPECT_GE(box.height(), 100);
  EXPECT_LE(box.height(), 110);
  EXPECT_EQ(box.size(), ui::dialogUnitsToPixels(box.font(), 235, 55));
  box.resize(600, 300);  // a dialog box keeps its size
  EXPECT_EQ(box.size(), ui::dialogUnitsToPixels(box.font(), 235, 55));
}

}  // namespace
}  // namespace desktop
