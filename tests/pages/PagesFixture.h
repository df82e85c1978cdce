#pragma once
// Shared fixture of the configuration editor's tests: a QApplication for the whole program, a
// known record in devCfg_mem, one gateway in the device registry, scripted message boxes, and
// helpers that type into controls as the operator does. PageHarness shows one page alone in a
// sheet, for the tests of a single page.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <array>
#include <cstdint>
#include <cstring>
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
#include "tests/support/Bytes.h"
#include "tests/support/ScopedUi.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"
#include "widgets/PropertySheet.h"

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

inline const Configuration& record() { return *reinterpret_cast<const Configuration*>(devCfg_mem); }

// One page alone in a shown property sheet, on devCfg_mem, with a scripted dialogs service.
template <class PageT>
class PageHarness {
 public:
  // Puts cfg into devCfg_mem and SheetLanIP, then shows the page (creating it).
  explicit PageHarness(const Configuration& cfg, std::uint32_t sheetLanIp = ip(192, 168, 0, 1)) {
    std::memcpy(devCfg_mem, &cfg, sizeof cfg);
    SheetLanIP = sheetLanIp;
    m_page = new PageT;
    m_sheet.addPage(m_page);
    m_sheet.show();
    QApplication::processEvents();
  }
  ~PageHarness() { m_sheet.hide(); }

  PageT& page() { return *m_page; }
  ui::PropertySheet& sheet() { return m_sheet; }
  plat::ScriptedUi& ui() { return *m_ui; }

  template <class T>
  T* ctl(int id) {
    T* w = control<T>(m_page, id);
    EXPECT_NE(w, nullptr) << "no control " << id;
    return w;
  }
  void click(int id) { ctl<QAbstractButton>(id)->click(); }
  void setText(int id, const char* text) { ctl<ui::Edit>(id)->setText(text); }
  void setIp(int id, std::uint32_t v) { ctl<ui::IpAddressCtrl>(id)->setAddress(v); }
  bool focused(int id) { return ui::hasFocusWithin(ctl<QWidget>(id)); }

  // The only message box shown since the last call, as "text|caption|icon".
  std::string lastBox() {
    auto boxes = m_ui->boxes();
    m_ui->clear();
    if (boxes.size() != 1) return "boxes: " + std::to_string(boxes.size());
    return boxes[0].text + "|" + boxes[0].caption + "|" + iconName(boxes[0].icon);
  }
  std::size_t boxCount() { return m_ui->boxes().size(); }

  static std::string iconName(plat::Icon i) {
    switch (i) {
      case plat::Icon::Stop:
        return "stop";
      case plat::Icon::Exclamation:
        return "exclamation";
      case plat::Icon::Information:
        return "information";
      default:
        return "other";
    }
  }

 private:
  vtest::ScopedUi m_ui;
  ui::PropertySheet m_sheet{"Configure"};
  PageT* m_page = nullptr;
};

}  // namespace vtest
