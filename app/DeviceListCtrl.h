#pragma once
// The device list: one model of rows with two columns ("Device Name", "IP Address") shown in
// one of four modes: 0 large icon, 1 report, 2 small icon, 3 list. Single selection; all modes
// share one selection.
#include <QIcon>
#include <QWidget>

class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QStandardItemModel;
class QTreeView;

class DeviceListCtrl : public QWidget {
  Q_OBJECT
 public:
  enum Mode { LargeIcon = 0, Report = 1, SmallIcon = 2, List = 3 };

  explicit DeviceListCtrl(QWidget* parent = nullptr);

  // The picture of every item (icon 0 of the image lists).
  void setItemIcon(const QIcon& icon) { m_icon = icon; }

  int itemCount() const;
  void deleteAllItems();
  // Appends an item with its column-0 text and the icon; returns its index.
  int insertItem(const QString& text);
  void setItemText(int row, int column, const QString& text);
  QString itemText(int row, int column) const;

  // The first selected item, -1 when none.
  int firstSelected() const;
  void selectItem(int row);

  void setMode(int mode);
  int mode() const { return m_mode; }

  // The widget that shows the items in the current mode (for context menus and tests).
  QWidget* currentView() const;
  QTreeView* reportView() const { return m_report; }
  QListView* iconView() const { return m_icons; }
  QStandardItemModel* model() const { return m_model; }

 private:
  QStandardItemModel* m_model = nullptr;
  QItemSelectionModel* m_selection = nullptr;
  QTreeView* m_report = nullptr;
  QListView* m_icons = nullptr;
  QStackedLayout* m_stack = nullptr;
  QIcon m_icon;
  int m_mode = Report;
};
