#pragma once
// A tabbed property sheet with the property-page protocol:
//  - a page is created (controls built, then filled) the first time it comes to the front;
//  - leaving a page (another tab, or Save) runs its kill-active check, which may refuse: the page
//    stays in front and nothing else happens;
//  - Save, once the active page has passed, applies every created page in sheet order and ends
//    the sheet with QDialog::Accepted; pages never shown write nothing;
//  - Cancel (or closing the sheet) writes nothing and ends it with QDialog::Rejected.
// Works modally (exec) or shown (show) with setActivePage/save/cancel called directly.
//
// Enter presses one button, chosen by where the focus is: a focused push button presses itself;
// in a group of a page that named a default button for it (setGroupDefault), that button;
// anywhere else on the sheet, OK. It never reaches a control of another page or group.
//
// The sheet takes its size once, when first shown, from its largest page (on a screen too small
// for that: what the screen has, the page scrolling), as from the pages
// templates: a page not yet shown builds its controls for the measure and drops them again.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;

namespace ui {

class PropertySheet;

class PropertyPage : public QWidget {
  Q_OBJECT
 public:
  explicit PropertyPage(const QString& title, QWidget* parent = nullptr);
  const QString& title() const { return m_title; }
  bool isCreated() const { return m_created; }

  // Enter with the focus inside `group` (a widget of this page) presses `button`; nothing
  // while that button is disabled. The innermost group holding the focus counts.
  void setGroupDefault(QWidget* group, QPushButton* button);
  // The group default for a focus inside this page, or null when the focus is in no group.
  QPushButton* groupDefaultFor(const QWidget* focus) const;

 protected:
  // Builds the page's controls: called once, right before onInitDialog.
  virtual void createControls() = 0;
  // Fills the controls from the record.
  virtual void onInitDialog() {}
  // The page has come to the front (also right after it was created).
  virtual void onSetActive() {}
  // The page is being left; false refuses (the page shows why and where).
  virtual bool onKillActive() { return true; }
  // Save: writes the page's values into the record.
  virtual void onOK() {}
  // Cancel: must not write anything.
  virtual void onCancel() {}

 private:
  friend class PropertySheet;
  void create();    // controls built and filled, once
  QSize measure();  // the size the page's controls ask for, leaving the page as it was
  void tabIntoCheckedRadio();
  QString m_title;
  bool m_created = false;
  std::vector<std::pair<QPointer<QWidget>, QPointer<QPushButton>>> m_groupDefaults;
};

class PropertySheet : public QDialog {
  Q_OBJECT
 public:
  explicit PropertySheet(const QString& caption, QWidget* parent = nullptr);

  // Appends a page (the sheet takes it over); tabs follow the order of the calls.
  void addPage(PropertyPage* page);
  int pageCount() const { return static_cast<int>(m_pages.size()); }
  PropertyPage* page(int index) const;
  int activeIndex() const { return m_active; }
  PropertyPage* activePage() const { return page(m_active); }
  QTabBar* tabBar() const { return m_tabs; }

  // As choosing the page's tab: false when the page in front refused to be left.
  bool setActivePage(int index);
  // As pressing the OK button: true when the sheet ended (pages applied), false when refused.
  bool save();
  // As pressing Cancel.
  void cancel() { reject(); }
  bool saved() const { return m_saved; }
  // Asked on Save once the page in front has passed, before any page writes: false keeps the
  // sheet open as it is.
  void setBeforeSave(std::function<bool()> check) { m_beforeSave = std::move(check); }

  QPushButton* okButton() const { return m_ok; }
  QPushButton* cancelButton() const { return m_cancel; }
  // The button Enter presses with the focus where it is now (see above); null: none.
  QPushButton* enterButton() const;

  void accept() override;
  void reject() override;
  void setVisible(bool visible) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void onTabChanged(int index);
  void selectTab(int index);
  void stepPage(int step);
  void orderTabs(PropertyPage* page);
  void sizeForLargestPage();
  void showEnterButton();

  std::vector<PropertyPage*> m_pages;
  QTabBar* m_tabs = nullptr;
  QStackedWidget* m_stack = nullptr;
  QScrollArea* m_scroll = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
  int m_active = -1;
  bool m_selecting = false;
  bool m_saved = false;
  bool m_sized = false;
  std::function<bool()> m_beforeSave;
};

}  // namespace ui
