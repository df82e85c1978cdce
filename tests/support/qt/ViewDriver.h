#pragma once
// Drives the real main view as an operator would: selects a listed gateway by its LAN address,
// and runs the upgrade dialog on it.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "firmware/CUpgradeFwDlg.h"
#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "tests/support/qt/AppHarness.h"
#include "widgets/Controls.h"

namespace apptest {

// Selects the first listed gateway whose LAN address is `ip`; when none is listed, runs Find
// Device (32774) and looks again, at most `rounds` times.
inline bool selectListed(CTarnelView& view, const std::string& ip, int rounds = 3) {
  DeviceListCtrl& list = *view.list();
  for (int round = 0; round <= rounds; ++round) {
    for (int row = 0; row < list.itemCount(); ++row)
      if (list.itemText(row, 1).toStdString() == ip) {
        list.selectItem(row);
        return true;
      }
    if (round == rounds) break;
    view.onCommand(32774);
    spinQt([&] { return !plat::timerActive(&view, TIMER_DISCOVERY) && !view.rediscoveryRunning(); },
           10000);
  }
  return false;
}

// The upgrade dialog on the selected gateway: picks an image through the scripted file dialog,
// starts the download, and ends with Finish or, after a box (answered at once by the scripted
// dialogs), with Cancel. Records every status text with its time.

struct DialogUpgrade {
  std::vector<std::pair<long, std::string>> shown;  // ms since Start, the status line's text
  bool ended = false;  // Finish or Cancel was clicked, and the main view's re-discovery is over
  bool done() const {
    for (const auto& s : shown)
      if (s.second == "Programming... Done") return true;
    return false;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : shown) out.push_back(s.second);
    return out;
  }
  // "| 120 ms: text | ..." for a failure message.
  std::string log() const {
    std::string out;
    for (const auto& s : shown) out += " | " + std::to_string(s.first) + " ms: " + s.second;
    return out;
  }
};

// Upgrade File (32777) on `view`; the dialog is closed after limitMs, and the call returns once
// the upgrade ended or limitMs + 10 s passed.
inline DialogUpgrade upgradeThroughDialog(CTarnelView& view, const std::string& image,
                                          int limitMs) {
  DialogUpgrade run;
  bool started = false, clicked = false;
  const auto start = std::chrono::steady_clock::now();
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [&] {
    auto* dlg = qobject_cast<CUpgradeFwDlg*>(QApplication::activeModalWidget());
    if (!dlg) return;
    if (!started) {
      started = true;
      QObject::connect(
          control<QLineEdit>(dlg, 1005), &QLineEdit::textChanged, dlg, [&](const QString& t) {
            run.shown.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count(),
                                   t.toStdString());
          });
      QtEnvironment::ui().answerFileDialog(image);
      control<QRadioButton>(dlg, 1038)->click();
      control<QPushButton>(dlg, 1043)->click();
      return;
    }
    auto* cancel = control<QPushButton>(dlg, 1044);
    if (!clicked && cancel->isEnabled() &&
        (cancel->text() == "Finish" || !QtEnvironment::ui().boxes().empty())) {
      clicked = true;
      cancel->click();
    }
  });
  poll->start(20);
  // Bound to the poll timer: it must not close a later modal window once this upgrade is over.
  QTimer::singleShot(limitMs, poll, [] {
    if (auto* w = QApplication::activeModalWidget()) w->close();
  });
  view.onCommand(32777);
  run.ended = spinQt([&] { return clicked && !view.rediscoveryRunning(); }, limitMs + 10000);
  delete poll;
  return run;
}

}  // namespace apptest
