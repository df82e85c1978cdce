#pragma once
// The QApplication of a GUI test program (offscreen), for the program's whole life, with the
// platform dispatcher driven from Qt's loop and a ScriptedUi answering the dialogs (tests that
// assert on dialogs install their own ScopedUi over it). gtest_main is linked, so register it:
//   [[maybe_unused]] auto* g_env =
//       ::testing::AddGlobalTestEnvironment(new vtest::QtEnvironment("test_pages"));
#include <gtest/gtest.h>

#include <QApplication>
#include <functional>
#include <string>

#include "platform/Ui.h"

namespace vtest {

class QtEnvironment : public ::testing::Environment {
 public:
  explicit QtEnvironment(std::string programName, std::function<void()> beforeApp = {});
  void SetUp() override;
  void TearDown() override;
  plat::ScriptedUi& ui() { return m_ui; }

 private:
  std::string m_name;
  std::function<void()> m_beforeApp;
  plat::ScriptedUi m_ui;
  QApplication* m_app = nullptr;
};

// Runs Qt's event loop (which also drives the platform dispatcher) until `done` or `limitMs` of
// real time have passed. Returns done().
bool pumpQtUntil(const std::function<bool()>& done, int limitMs);

}  // namespace vtest
