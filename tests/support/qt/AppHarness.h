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

// The process's QApplication, created once (gtest_main owns main()).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    vtest::prepareQtTestProcess();
    m_app = new QApplication(argc, argv);
    plat::qt::install(&ui());
    plat::setAppTitle("Vornet");
  }
  void TearDown() override {
    plat::setUi(nullptr);
    delete m_app;
    m_app = nullptr;
  }
  // The scripted dialogs service every test answers and inspects.
  static plat::ScriptedUi& ui() {
    static plat::ScriptedUi s;
    return s;
  }

 private:
  QApplication* m_app = nullptr;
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
