/*
 * Builds the widgets the list dialogs have in common and wires the foot's buttons to the dialog.
 * The widgets are children of the parent passed in, which deletes them.
 */
#include "widgets/ListParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>

#include "widgets/Controls.h"

namespace ui {

QTreeWidget* makeFixedColumnList(QWidget* parent, int id) {
  auto* list = makeControl<QTreeWidget>(parent, id);
  list->setRootIsDecorated(false);
  list->setSortingEnabled(false);
  list->header()->setSectionsClickable(false);
  list->header()->setStretchLastSection(false);
  return list;
}

QLineEdit* addSummaryAndRefreshCancel(QDialog* dialog, QBoxLayout* column, int summaryId,
                                      int refreshId, int cancelId,
                                      std::function<void()> onRefresh) {
  auto* summary = makeControl<QLineEdit>(dialog, summaryId);
  summary->setAccessibleName("Summary");
  summary->setReadOnly(true);
  column->addWidget(summary);

  // The row starts without an owner; addLayout below hands it to column.
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* refresh = makeControl<QPushButton>(dialog, refreshId, "Refresh");
  refresh->setAutoDefault(false);
  auto* cancel = makeControl<QPushButton>(dialog, cancelId, "Cancel");
  cancel->setAutoDefault(false);
  row->addWidget(refresh);
  row->addWidget(cancel);
  column->addLayout(row);
  // With dialog as the context object, the connection ends when the dialog is destroyed. onRefresh
  // must hold a function, since a click calls it without a check.
  QObject::connect(refresh, &QPushButton::clicked, dialog, std::move(onRefresh));
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return summary;
}

}  // namespace ui
