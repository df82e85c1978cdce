#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "platform/Dispatcher.h"
#include "platform/Window.h"

namespace plat::qt {
namespace {

QWidget* widgetOf(HWND wnd) { return wnd ? dynamic_cast<QWidget*>(wnd) : nullptr; }

// "BIN Files|*.bin||" becomes "BIN Files (*.bin)"; "BIN Files(*.bin)|*.bin||" stays as it is.
QString qtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // A description that already names its patterns ("Images (*.bin)") is shown as it is.
    const QString patterns = QString(parts[i + 1]).replace(';', ' ');
    out << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + patterns + ")");
  }
  return out.join(";;");
}

}  // namespace

void install(Ui* ui) {
  static LoopPump* pump = nullptr;
  static QtUi* qtUi = nullptr;
  bindToCurrentThread();
  if (!pump) pump = new LoopPump;
  if (ui) {
    setUi(ui);
  } else {
    if (!qtUi) qtUi = new QtUi;
    setUi(qtUi);
  }
}

namespace {

// A socket's notifier that hands its activation straight to the dispatcher: the signal and slot
// machinery between them cost more than the datagram's own handling.
class ReadyNotifier : public QSocketNotifier {
 public:
  ReadyNotifier(int fd, Type type, LoopPump* pump)
      : QSocketNotifier(fd, type, pump), m_pump(pump) {}

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::SockAct) return QSocketNotifier::event(e);
    m_pump->ready(static_cast<int>(socket()), type() == Write);
    return true;
  }

 private:
  LoopPump* m_pump;
};

Millis steadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

LoopPump::LoopPump() {
  m_wake = new QSocketNotifier(wakeFd(), QSocketNotifier::Read, this);
  connect(m_wake, &QSocketNotifier::activated, this, [this] {
    clearWake();
    pump();
  });
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &LoopPump::pump);
  setSocketClosingHook([this](int fd) { forget(fd); });
  QTimer::singleShot(0, this, &LoopPump::pump);
}

void LoopPump::forget(int fd) {
  for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
    if (it->first.first == fd) {
      retire(std::move(it->second));
      it = m_notifiers.erase(it);
    } else {
      ++it;
    }
  }
}

void LoopPump::retire(std::unique_ptr<QSocketNotifier> n) {
  n->setEnabled(false);
  n.release()->deleteLater();  // may be the notifier whose signal runs now
}

void LoopPump::pump() {
  // Also from inside a modal dialog's nested loop, so that a dialog opened by a handler still
  // receives its socket and timer messages.
  dispatchPending();
  resync();
}

void LoopPump::ready(int fd, bool write) {
  // The notifier names its socket: no second poll of every socket per datagram.
  dispatchReady(fd, write);
  resync();
}

void LoopPump::resync() {
  // Usually nothing changed since the last datagram: the same sockets, the same deadline.
  if (watchedFdsChanged()) syncNotifiers();
  Millis wait = msUntilNextDeadline();
  if (wait < 0) {
    m_timer.stop();
    return;
  }
  // A deadline that moved later only costs one early pump; one that moved earlier must be kept.
  Millis due = steadyMs() + wait;
  if (m_timer.isActive() && due >= m_due) return;
  m_due = due;
  m_timer.start(static_cast<int>(std::min<Millis>(wait, 1 << 30)));
}

void LoopPump::syncNotifiers() {
  m_wanted.clear();
  watchedFds([&](const WatchedFd& w) {
    if (w.read) m_wanted.push_back({w.fd, int(QSocketNotifier::Read)});
    if (w.write) m_wanted.push_back({w.fd, int(QSocketNotifier::Write)});
  });
  std::sort(m_wanted.begin(), m_wanted.end());
  bool same = m_wanted.size() == m_notifiers.size();
  for (size_t i = 0; same && i < m_wanted.size(); ++i) same = m_notifiers.count(m_wanted[i]) > 0;
  if (!same) {
    for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
      if (!std::binary_search(m_wanted.begin(), m_wanted.end(), it->first)) {
        retire(std::move(it->second));
        it = m_notifiers.erase(it);
      } else {
        ++it;
      }
    }
    for (auto& key : m_wanted) {
      if (m_notifiers.count(key)) continue;
      m_notifiers[key] =
          std::make_unique<ReadyNotifier>(key.first, QSocketNotifier::Type(key.second), this);
    }
  }
}

Answer QtUi::messageBox(const MessageBoxRequest& req) {
  Answer result = Answer::Ok;
  invokeOnWindowThread([&] {
    QMessageBox box(widgetOf(req.owner));
    box.setWindowTitle(QString::fromStdString(req.caption.empty() ? appTitle() : req.caption));
    box.setText(QString::fromStdString(req.text));
    if (!req.details.empty()) box.setInformativeText(QString::fromStdString(req.details));
    switch (req.icon) {
      case Icon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
      case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
      case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
      case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
      case Icon::None:
        break;
    }
    switch (req.buttons) {
      case Buttons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case Buttons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
      case Buttons::YesNo:
        // A question of ours asks before something that cannot be undone: No is the default.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    int r = box.exec();
    result = r == QMessageBox::Cancel ? Answer::Cancel
             : r == QMessageBox::Yes  ? Answer::Yes
             : r == QMessageBox::No   ? Answer::No
                                      : Answer::Ok;
  });
  return result;
}

std::optional<std::string> QtUi::fileDialog(const FileDialogRequest& req) {
  std::optional<std::string> result;
  invokeOnWindowThread([&] {
    QString name;
    QString filter = qtFilter(req.filter);
    if (req.save && !req.defaultExt.empty()) {
      // The default suffix is added before the overwrite check, so that the check sees the
      // name that is written.
      QFileDialog dlg(widgetOf(req.owner));
      dlg.setAcceptMode(QFileDialog::AcceptSave);
      dlg.setDefaultSuffix(QString::fromStdString(req.defaultExt));
      dlg.setNameFilter(filter);
      dlg.selectFile(QString::fromStdString(req.suggestedName));
      dlg.setOption(QFileDialog::DontConfirmOverwrite, !req.overwritePrompt);
      if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        name = dlg.selectedFiles().front();
    } else if (req.save) {
      QFileDialog::Options opts;
      if (!req.overwritePrompt) opts |= QFileDialog::DontConfirmOverwrite;
      name = QFileDialog::getSaveFileName(widgetOf(req.owner), QString(),
                                          QString::fromStdString(req.suggestedName), filter,
                                          nullptr, opts);
    } else {
      name = QFileDialog::getOpenFileName(widgetOf(req.owner), QString(),
                                          QString::fromStdString(req.suggestedName), filter);
    }
    if (!name.isEmpty()) result = name.toStdString();
  });
  return result;
}

void QtUi::beginWaitCursor() {
  invokeOnWindowThread([&] {
    ++m_waitDepth;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  });
}

void QtUi::restoreWaitCursor() {
  invokeOnWindowThread([&] {
    if (m_waitDepth > 0 && !QApplication::overrideCursor())
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  });
}

void QtUi::endWaitCursor() {
  invokeOnWindowThread([&] {
    if (m_waitDepth == 0) return;
    --m_waitDepth;
    QApplication::restoreOverrideCursor();
  });
}

void QtUi::repaint(HWND wnd) {
  invokeOnWindowThread([&] {
    if (QWidget* w = widgetOf(wnd)) {
      w->repaint();
    } else {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible()) top->repaint();
    }
  });
}

}  // namespace plat::qt
