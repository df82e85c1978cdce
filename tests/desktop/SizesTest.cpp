// Window and column sizes as the dialogs define them.
#include <QLayout>

#include "tests/desktop/SheetFixture.h"
#include "widgets/PropertySheet.h"

namespace desktop {
namespace {

TEST_F(SheetTest, TheSheetOpensAtTheSizeOfItsLargestPageAndKeepsIt) {
  const QSize opened = m_sheet->size();
  for (int i = 0; i < m_sheet->pageCount(); ++i) {
    SCOPED_TRACE(m_sheet->page(i)->title().toStdString());
    QWidget* page = showPage(i);
    EXPECT_EQ(m_sheet->size(), opened);
    const QSize need = page->layout()->minimumSize();
    EXPECT_GE(page->width(), need.width());
    EXPECT_GE(page->height(), need.height());
  }
}

}  // namespace
}  // namespace desktop
