#pragma once
// The single-document frame: menu bar, toolbar (resource 175's buttons), one-pane status bar,
// the device list view as its client, and the window placement kept between runs.
#include <QElapsedTimer>
#include <QMainWindow>
#include <QRect>
#include <functional>
#include <map>
#include <string>

#include "app/WindowPlacement.h"

class QAction;
class QCloseEvent;
class QComboBox;
class QLabel;
class QMenu;
class QToolBar;
class CTarnelView;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  // Builds menus, status bar and toolbar, places and shows the window as the profile says,
  // removes Upgrade Firmware from the File menu and creates the view.
  CMainFrame();
  ~CMainFrame() override;

  // The one frame, for the view and its workers; null when there is none.
  static CMainFrame* instance();

  CTarnelView* view() const { return m_view; }
  QToolBar* toolBar() const { return m_toolBar; }
  // The toolbar's action of a command, null when the toolbar has no such button.
  QAction* toolAction(unsigned id) const;
  // The menu bar's action of a command, null when no menu offers it.
  QAction* menuAction(unsigned id) const;

  // Commands the application object handles (About).
  void setAppCommandHandler(std::function<void(unsigned)> handler);
  // Routes a command from the menu or the toolbar.
  void onCommand(unsigned id);

  // Checks the View menu's item of one list mode and unchecks the other three.
  void checkViewMode(unsigned id);

  // Window thread. Enables or grays the toolbar button of a command; no button, no effect.
  void enableToolButton(unsigned id, bool enable);
  void setStatusText(const QString& text);
  QString statusText() const;
  // Pane 0: the status texts, covered by a hover's prompt only while it lasts.
  QLabel* statusPane() const;

  // The choice of the interfaces that Find Device sends through, in the menu of the Find Device
  // button: "All interfaces" (the default) or one interface, kept in the profile; the list is
  // read afresh each time it opens, so that an interface that came up since is offered.
  QComboBox* interfaceBox() const { return m_interfaceBox; }
  QMenu* interfaceMenu() const { return m_interfaceMenu; }
  // Chooses an interface by name ("" for all), as the operator does, and keeps it; a changed
  // choice empties the list and runs Find Device.
  void chooseInterface(const QString& name);

 protected:
  // Writes the placement before the window goes away (Exit and closing the frame alike).
  void closeEvent(QCloseEvent* event) override;
  // None: Qt's menu of the bars would list the untitled toolbar as an entry without text, and the
  // View menu already toggles both bars.
  QMenu* createPopupMenu() override { return nullptr; }
  // While the window manager frames the window: the frame's margins come off the client size.
  bool event(QEvent* event) override;

 private:
  QAction* addMenuCommand(QMenu* menu, unsigned id);
  void buildMenus();
  void buildToolBar();
  void applyPlacement();
  void fitToFrame();
  void buildInterfaceBox();
  void fillInterfaceBox();

  CTarnelView* m_view = nullptr;
  QToolBar* m_toolBar = nullptr;
  QComboBox* m_interfaceBox = nullptr;
  QMenu* m_interfaceMenu = nullptr;
  QLabel* m_statusPane = nullptr;
  std::map<unsigned, QAction*> m_menuActions;
  std::map<unsigned, QAction*> m_toolActions;
  std::function<void(unsigned)> m_appHandler;
  // The placement as read and as the window manager then framed it: a window left where it
  // was placed writes back what was read, so that the profile does not creep run by run.
  WindowPlacement m_placed;
  QRect m_asPlaced;
  bool m_framePending = false;
  QElapsedTimer m_shown;
};

// Any thread: the frame's toolbar button of a command enabled (1) or grayed (0).
void EnableToolButton(unsigned id, int enable);
// Any thread: the text of status pane 0, redrawn at once.
void SetStatusText(const std::string& text);
