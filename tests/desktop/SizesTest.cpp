// Window and column sizes as the dialogs define them.
#include <QApplication>
#include <QFontInfo>
#include <QHeaderView>
#include <QLayout>
#include <QTabBar>
#include <QTreeWidget>
#include <optional>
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
