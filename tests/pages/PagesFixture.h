#pragma once
// Shared fixture of the configuration editor's tests: a QApplication for the whole program, a
// known record in devCfg_mem, one gateway in the device registry, scripted message boxes, and
// helpers that type into controls as the operator does.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/Configuration.h"
#include "link/Vornet_lib.h"
#include "pages/CConfigure.h"
#include "platform/Ui.h"
#include "tests/support/ScopedUi.h"

namespace ui {
class IpAddressCtrl;
}

namespace vtest {

using Bytes = std::array<std::uint8_t, kConfigurationSize>;

Bytes recordBytes();
std::uint32_t ip(const char* dotted);  // host order

// Replaces the key's text with `text`, keystroke by keystroke.
void typeText(QLineEdit* edit, const QString& text);
// Types a dotted address field by field.
void typeAddress(ui::IpAddressCtrl* ctrl, const char* dotted);

// Calls `act` with the modal dialog once one is running (bounded wait).
void whenModal(std::function<void(QWidget*)> act);

struct Box {
  std::string text, caption;
  plat::Icon icon;
};

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The gateway in the registry: password and firmware version as given.
  void registerDevice(const char* password, std::uint8_t major = 1, std::uint8_t minor = 5);

  CConfigure& openSheet();
  // Brings the page at `index` to the front; the page is then created.
  QWidget* showPage(int index);

  std::vector<Box> boxes() const;
  void expectBoxes(std::initializer_list<Box> expected) const;

  vtest::ScopedUi m_ui;
  Configuration& m_cfg = sheetRecord();
  std::unique_ptr<CConfigure> m_sheet;
};

// Offsets [first, last] of the record that may differ between two byte images.
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
// Fails for every byte outside `allowed` that differs.
void expectOnlyChanged(const Bytes& before, const Bytes& after, const Ranges& allowed);

enum Page { kManage = 0, kLocalPort = 1, kGlobalPort = 2 };

}  // namespace vtest
