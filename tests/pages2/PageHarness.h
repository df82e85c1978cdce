/*
 * Lets a test operate a page by control id and then look at the message boxes and the record bytes
 * it left behind. The record and the LAN address are globals, so they must be filled before the
 * page is created and a second harness overwrites them.
 */
#pragma once
// One page alone in a shown property sheet, on devCfg_mem, with a scripted dialogs service.
#include <QAbstractButton>
#include <QApplication>
#include <cstring>

#include "link/Vornet_lib.h"
#include "pages/CConfigure.h"
#include "pages/ui/Controls.h"
#include "pages/ui/Edit.h"
#include "pages/ui/IpAddressCtrl.h"
#include "pages/ui/PropertySheet.h"
#include "tests/pages2/RecordBytes.h"
#include "tests/support/ScopedUi.h"

namespace pages2 {

// A view of the live buffer and not a copy, so what a page saves later is visible through it.
inline const Configuration& record() { return *reinterpret_cast<const Configuration*>(devCfg_mem); }

template <class Page>
class PageHarness {
 public:
  // Puts cfg into devCfg_mem and SheetLanIP, then shows the page (creating it).
  explicit PageHarness(const Configuration& cfg, std::uint32_t sheetLanIp = ip(192, 168, 0, 1)) {
    std::memcpy(devCfg_mem, &cfg, sizeof cfg);
    SheetLanIP = sheetLanIp;
    m_page = new Page;
    m_sheet.addPage(m_page);
    m_sheet.show();
    // Handles the events queued by showing the sheet before the test touches a control.
    QApplication::processEvents();
  }
  ~PageHarness() { m_sheet.hide(); }

  Page& page() { return *m_page; }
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
    // Reading also clears the recording, so each call sees only newer boxes. With none or several
    // it returns a count such as "boxes: 0", which matches no expected box and shows up in the
    // failure message.
    auto boxes = m_ui->boxes();
    m_ui->clear();
    if (boxes.size() != 1) return "boxes: " + std::to_string(boxes.size());
    return boxes[0].text + "|" + boxes[0].caption + "|" + iconName(boxes[0].icon);
  }
  // Does not clear the recording, so it can be called before lastBox.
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
  // Declared before the sheet, so the scripted dialogs are in place when the sheet is built and
  // are destroyed only after it.
  vtest::ScopedUi m_ui;
  ui::PropertySheet m_sheet{"Configure"};
  Page* m_page = nullptr;
};

}  // namespace pages2
