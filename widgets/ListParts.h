#pragma once
// Parts that the list dialogs (user list, session list, server picker) share.
#include <QBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

namespace ui {

// A list of rows whose columns keep the widths they are given: no tree decoration, no
// sorting, headers that are not buttons, and the last column not stretched to the edge.
QTreeWidget* makeFixedColumnList(QWidget* parent, int id);

// The monitors' foot, added to `column`: a read-only summary line, then "Refresh" and "Cancel"
// at the right. Enter presses neither (they are not auto-default). Cancel rejects `dialog`;
// Refresh calls `onRefresh`. Returns the summary line.
QLineEdit* addSummaryAndRefreshCancel(QDialog* dialog, QBoxLayout* column, int summaryId,
                                      int refreshId, int cancelId, std::function<void()> onRefresh);

}  // namespace ui
