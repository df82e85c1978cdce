#include "tests/support/qt/QtEnvironment.h"

#include "platform/qt/QtBackend.h"

namespace vtest {

QtEnvironment::QtEnvironment(std::string programName, std::function<void()> beforeApp)
    : m_name(std::move(programName)), m_beforeApp(std::move(beforeApp)) {}

void QtEnvironment::SetUp() {
  if (m_beforeApp) m_beforeApp();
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

}  // namespace vtest
