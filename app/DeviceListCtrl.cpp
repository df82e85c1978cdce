/*
 * Shows one two-column item model through two stacked Qt views: a tree view for the report mode
 * and a list view for the three others. Both views use the same selection model, so a mode change
 * keeps the rows and the selected item. Row edits go to the model alone, and a mode change only
 * restyles the list view and picks which view is on top.
 */
#include "app/DeviceListCtrl.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTreeView>

DeviceListCtrl::DeviceListCtrl(QWidget* parent) : QWidget(parent) {
  setObjectName("SysListView32");
  m_model = new QStandardItemModel(0, 2, this);
  m_model->setHorizontalHeaderLabels({"Device Name", "IP Address"});
  m_model->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_model->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Built on m_model because Qt refuses a selection model that works on a different model than the
  // view's; hence also setModel before setSelectionModel below.
  m_selection = new QItemSelectionModel(m_model, this);

  m_report = new QTreeView(this);
  m_report->setModel(m_model);
  m_report->setSelectionModel(m_selection);
  m_report->setRootIsDecorated(false);
  m_report->setItemsExpandable(false);
  m_report->setUniformRowHeights(true);
  m_report->setSelectionMode(QAbstractItemView::SingleSelection);
  m_report->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_report->setIconSize(QSize(16, 16));
  m_report->header()->setStretchLastSection(false);
  m_report->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_report->setColumnWidth(0, 100);
  m_report->setColumnWidth(1, 100);

  m_icons = new QListView(this);
  m_icons->setModel(m_model);
  m_icons->setSelectionModel(m_selection);
  m_icons->setModelColumn(0);
  m_icons->setSelectionMode(QAbstractItemView::SingleSelection);
  m_icons->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Auto-arrange: items flow again whenever the view is resized.
  m_icons->setResizeMode(QListView::Adjust);
  m_icons->setMovement(QListView::Static);

  // Both views show the one list: a screen reader names it alike in every mode.
  m_report->setAccessibleName("Device List");
  m_icons->setAccessibleName("Device List");

  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_stack->addWidget(m_report);
  m_stack->addWidget(m_icons);
  // Runs last because it raises one of the two views, which must already be in the stack.
  setMode(Report);
}

int DeviceListCtrl::itemCount() const { return m_model->rowCount(); }

void DeviceListCtrl::deleteAllItems() {
  m_model->removeRows(0, m_model->rowCount());
  // The views lay out their items from the event loop; until then a repaint leaves the removed
  // rows on the screen, and the restart wait repaints with the event loop blocked.
  m_report->doItemsLayout();
  m_icons->doItemsLayout();
}

int DeviceListCtrl::insertItem(const QString& text) {
  // The item takes its own copy of the icon, so a later setItemIcon affects only rows inserted
  // after it.
  auto* name = new QStandardItem(m_icon, text);
  auto* addr = new QStandardItem();
  name->setEditable(false);
  addr->setEditable(false);
  // The model takes ownership of both items here. The address cell starts empty and is filled
  // through setItemText with column 1.
  m_model->appendRow({name, addr});
  return m_model->rowCount() - 1;
}

void DeviceListCtrl::setItemText(int row, int column, const QString& text) {
  // item() gives null for a row or column outside the model, so such a call changes nothing.
  if (QStandardItem* item = m_model->item(row, column)) item->setText(text);
}

QString DeviceListCtrl::itemText(int row, int column) const {
  QStandardItem* item = m_model->item(row, column);
  return item ? item->text() : QString();
}

int DeviceListCtrl::firstSelected() const {
  for (int r = 0; r < m_model->rowCount(); ++r)
    if (m_selection->isRowSelected(r, QModelIndex()) ||
        m_selection->isSelected(m_model->index(r, 0)))
      return r;
  return -1;
}

void DeviceListCtrl::selectItem(int row) {
  QModelIndex index = m_model->index(row, 0);
  if (!index.isValid()) return;
  // Selects every column of the row, so the report highlights it in full, and drops the previous
  // selection.
  m_selection->setCurrentIndex(index,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void DeviceListCtrl::setMode(int mode) {
  m_mode = mode;
  // Three modes share one list view, and Qt keeps explicitly set flow, wrapping and grid values
  // when the view mode changes. Each case therefore sets them all again, or the look would depend
  // on the mode shown before.
  switch (mode) {
    case LargeIcon:
      m_icons->setViewMode(QListView::IconMode);
      m_icons->setIconSize(QSize(32, 32));
      m_icons->setFlow(QListView::LeftToRight);
      m_icons->setWrapping(true);
      m_icons->setGridSize(QSize(96, 64));
      m_stack->setCurrentWidget(m_icons);
      break;
    case SmallIcon:
      m_icons->setViewMode(QListView::ListMode);
      m_icons->setIconSize(QSize(16, 16));
      m_icons->setFlow(QListView::LeftToRight);
      m_icons->setWrapping(true);
      m_icons->setGridSize(QSize(150, 20));
      m_stack->setCurrentWidget(m_icons);
      break;
    case List:
      m_icons->setViewMode(QListView::ListMode);
      m_icons->setIconSize(QSize(16, 16));
      m_icons->setFlow(QListView::TopToBottom);
      m_icons->setWrapping(true);
      // An empty size switches the fixed grid off; otherwise the 96x64 or 150x20 cells of an icon
      // mode would remain.
      m_icons->setGridSize(QSize());
      m_stack->setCurrentWidget(m_icons);
      break;
    default:
      // An unknown number, say 7, ends up as Report, so mode() reports what is really shown.
      m_mode = Report;
      m_stack->setCurrentWidget(m_report);
      break;
  }
}

QWidget* DeviceListCtrl::currentView() const { return m_stack->currentWidget(); }
