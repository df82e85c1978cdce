/*
 * Brings up the process-wide Qt application around a gtest run and pumps its event loop for tests
 * that wait on a condition.
 */
#include "tests/support/qt/QtEnvironment.h"

#include <QElapsedTimer>
#include <chrono>
#include <thread>

#include "platform/qt/QtBackend.h"
#include "tests/support/qt/QtMessageGuard.h"

namespace vtest {

QtEnvironment::QtEnvironment(std::string programName, std::function<void()> beforeApp)
    : m_name(std::move(programName)), m_beforeApp(std::move(beforeApp)) {}

void QtEnvironment::SetUp() {
  if (m_beforeApp) m_beforeApp();
  prepareQtTestProcess();
  // QApplication keeps references to argc and argv, so both must outlive this call.
  static int argc = 1;
  static char* argv[] = {m_name.data(), nullptr};
  m_app = new QApplication(argc, argv);
  plat::qt::install(&m_ui);
}

void QtEnvironment::TearDown() {
  plat::setUi(nullptr);
  delete m_app;
  m_app = nullptr;
}

bool pumpQtUntil(const std::function<bool()>& done, int limitMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < limitMs) {
    // Returns early when no events are pending; the sleep below then prevents a busy loop.
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Asked again, so a condition met during the last pass still counts after the time limit.
  return done();
}

}  // namespace vtest
