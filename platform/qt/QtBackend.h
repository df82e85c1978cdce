#pragma once
// The Qt backend: the dispatcher's posted messages, timers and socket notifications driven from
// Qt's event loop (QSocketNotifier, QTimer), and the operator's dialogs as Qt dialogs.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "platform/Ui.h"

namespace plat::qt {

// Call once on the GUI thread after the QApplication exists. Installs the loop pump and, unless
// `ui` is given (tests pass a ScriptedUi), the Qt dialogs.
void install(Ui* ui = nullptr);

class QtUi : public Ui {
 public:
  Answer messageBox(const MessageBoxRequest& req) override;
  std::optional<std::string> fileDialog(const FileDialogRequest& req) override;
  void beginWaitCursor() override;
  void restoreWaitCursor() override;
  void endWaitCursor() override;
  void repaint(HWND wnd) override;

 private:
  int m_waitDepth = 0;
};

// Pumps the platform dispatcher whenever its wake descriptor, a watched socket or the next
// deadline says so.
class LoopPump : public QObject {
  Q_OBJECT
 public:
  LoopPump();
  void pump();
  // A watched socket's notifier saw it ready.
  void ready(int fd, bool write);

 private:
  void resync();
  void syncNotifiers();  // the notifiers to what watchedFds() tells
  // Drops the notifiers of a descriptor that is being closed.
  void forget(int fd);
  static void retire(std::unique_ptr<QSocketNotifier> n);
  QSocketNotifier* m_wake = nullptr;
  std::map<std::pair<int, int>, std::unique_ptr<QSocketNotifier>> m_notifiers;  // (fd, type)
  std::vector<std::pair<int, int>> m_wanted;  // scratch for resync
  QTimer m_timer;
  Millis m_due = 0;  // when m_timer, if active, fires (steady clock, ms)
};

}  // namespace plat::qt
