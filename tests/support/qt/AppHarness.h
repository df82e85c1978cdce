#pragma once
// Shared by the GUI tests of the main window: the QApplication with the platform's Qt backend
// and a scripted dialogs service, Qt-loop pumping, and answering modal dialogs.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/Ui.h"
#include "platform/qt/QtBackend.h"
#include "tests/support/qt/QtEnvironment.h"
#include "tests/support/qt/QtMessageGuard.h"

namespace apptest {

// The shared QtEnvironment with the main window's title set, and its scripted dialogs service
// reachable from the fixtures without a pointer to the environment (gtest_main owns main()).
class QtEnvironment : public vtest::QtEnvironment {
 public:
  QtEnvironment() : vtest::QtEnvironment("test_app") { s_current = this; }
  void SetUp() override {
    vtest::QtEnvironment::SetUp();
    plat::setAppTitle("Vornet");
  }
  // The scripted dialogs service every test answers and inspects.
  static plat::ScriptedUi& ui() { return s_current->vtest::QtEnvironment::ui(); }

 private:
  static inline QtEnvironment* s_current = nullptr;
};

// Runs Qt's event loop (which also drives the platform dispatcher) until `done` or `limitMs`
// of real time have passed. Returns done().
inline bool spinQt(const std::function<bool()>& done, int limitMs) {
  return vtest::pumpQtUntil(done, limitMs);
}

// Runs `act` on the first modal widget of type T that opens within `limitMs` (checked every
// 20 ms from Qt's loop, also inside that widget's own loop). `seen` counts calls.
template <class T>
void onModal(std::function<void(T*)> act, int* seen = nullptr, int limitMs = 30000) {
  auto* poll = new QTimer;
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(poll, &QTimer::timeout, [poll, act, seen, started, limitMs] {
    if (T* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      poll->stop();
      poll->deleteLater();
      if (seen) ++*seen;
      act(w);
    } else if (started->elapsed() > limitMs) {
      poll->stop();
      poll->deleteLater();
    }
  });
  poll->start(20);
}

}  // namespace apptest
