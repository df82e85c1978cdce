// gtest_main is linked: the QApplication lives in a test environment, for the whole program.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/qt/QtBackend.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "test_pages2";
    static char* argv[] = {name, nullptr};
    m_app = new QApplication(argc, argv);
    plat::qt::install(&m_ui);  // each test installs its own ScopedUi over this one
  }
  void TearDown() override {
    plat::setUi(nullptr);
    delete m_app;
  }

 private:
  plat::ScriptedUi m_ui;
  QApplication* m_app = nullptr;
};

[[maybe_unused]] auto* g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
