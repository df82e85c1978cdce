#pragma once
// The configuration sheet shown offscreen on a known record, with scripted message boxes and
// helpers that type and press keys into its controls as the operator does.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

#include "config/Configuration.h"
#include "pages/CConfigure.h"
#include "tests/support/ScopedUi.h"

namespace desktop {

enum Page { kManage = 0, kLocalPort, kGlobalPort, kVirtualServer, kPacketFilter, kAdvance };

class SheetTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Brings the page to the front (creating it) and returns it.
  QWidget* showPage(int index);
  // Replaces the text of the edit `id` on the page in front, keystroke by keystroke.
  void type(int id, const QString& text);
  // Types a dotted address into the address control `id`.
  void typeAddress(int id, const char* dotted);
  // Puts the focus on `w` (or on control `id` of the page in front) and presses Enter there.
  void enterAt(QWidget* w);
  void enterAt(int id);
  QWidget* ctl(int id);
  QStringList listRows(int id);
  std::array<std::uint8_t, kConfigurationSize> recordBytes() const;
  // The message boxes shown since the sheet opened, one "text|caption" each.
  QStringList boxes() const;

  mutable vtest::ScopedUi m_ui;
  std::unique_ptr<CConfigure> m_sheet;
};

}  // namespace desktop
