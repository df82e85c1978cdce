#include "platform/qt/QtBackend.h"

#include <QApplication>
#include <QCursor>
#include <QFileDialog>
#include <QMessageBox>
#include <QWidget>
#include <set>

#include "platform/Dispatcher.h"
#include "platform/Window.h"

namespace plat::qt {
namespace {

QWidget* widgetOf(HWND wnd) { return wnd ? dynamic_cast<QWidget*>(wnd) : nullptr; }

// "BIN Files(*.bin)|*.bin||" becomes "BIN Files(*.bin) (*.bin)".
QString qtFilter(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2)
    out << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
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
  // Also from inside a modal dialog's nested loop, as the original message loop does: a dialog
  // opened by a handler still receives its socket and timer messages.
  dispatchPending();
  resync();
}

void LoopPump::resync() {
  std::set<std::pair<int, int>> wanted;
  watchedFds([&](const WatchedFd& w) {
    if (w.read) wanted.insert({w.fd, int(QSocketNotifier::Read)});
    if (w.write) wanted.insert({w.fd, int(QSocketNotifier::Write)});
  });
  for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
    if (!wanted.count(it->first)) {
      retire(std::move(it->second));
      it = m_notifiers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& key : wanted) {
    if (m_notifiers.count(key)) continue;
    auto n = std::make_unique<QSocketNotifier>(key.first, QSocketNotifier::Type(key.second), this);
    // The notifier names its socket: no second poll of every socket per datagram.
    const bool write = key.second == int(QSocketNotifier::Write);
    connect(n.get(), &QSocketNotifier::activated, this, [this, fd = key.first, write] {
      dispatchReady(fd, write);
      resync();
    });
    m_notifiers[key] = std::move(n);
  }
  Millis wait = msUntilNextDeadline();
  if (wait < 0) {
    m_timer.stop();
  } else {
    m_timer.start(static_cast<int>(std::min<Millis>(wait, 1 << 30)));
  }
}

Answer QtUi::messageBox(const MessageBoxRequest& req) {
  Answer result = Answer::Ok;
  invokeOnWindowThread([&] {
    QMessageBox box(widgetOf(req.owner));
    box.setWindowTitle(QString::fromStdString(req.caption.empty() ? appTitle() : req.caption));
    box.setText(QString::fromStdString(req.text));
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
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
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
    if (req.save) {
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
