#pragma once
// Installs a ScriptedUi for the life of a test and restores the service that was installed
// before it (a program's own ScriptedUi, an outer ScopedUi), not the console one.
#include "platform/Ui.h"

namespace vtest {

class ScopedUi {
 public:
  ScopedUi() : m_previous(&plat::ui()) { plat::setUi(&m_ui); }
  ~ScopedUi() { plat::setUi(m_previous); }
  ScopedUi(const ScopedUi&) = delete;
  ScopedUi& operator=(const ScopedUi&) = delete;
  plat::ScriptedUi& operator*() { return m_ui; }
  plat::ScriptedUi* operator->() { return &m_ui; }

 private:
  plat::Ui* m_previous;
  plat::ScriptedUi m_ui;
};

}  // namespace vtest
