#pragma once
// Installs a ScriptedUi for the life of a test and restores the previous service afterwards.
#include "platform/Ui.h"

namespace vtest {

class ScopedUi {
 public:
  ScopedUi() { plat::setUi(&m_ui); }
  ~ScopedUi() { plat::setUi(nullptr); }
  plat::ScriptedUi& operator*() { return m_ui; }
  plat::ScriptedUi* operator->() { return &m_ui; }

 private:
  plat::ScriptedUi m_ui;
};

}  // namespace vtest
