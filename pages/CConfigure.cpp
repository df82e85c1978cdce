/*
 * Builds the configuration sheet over the record in devCfg_mem and runs it modally. The
 * OpenConfigureSheet overloads funnel into the one that takes beforeSave, which creates the sheet,
 * installs the callback and turns the dialog's outcome into 1 or 0. The record is read while the
 * sheet is being built, so devCfg_mem must already hold the configuration to edit.
 */
#include "pages/CConfigure.h"

#include <QPushButton>
#include <cstdio>

#include "link/Vornet_lib.h"
#include "pages/CCfgAdvance.h"
#include "pages/CCfgFilter.h"
#include "pages/CCfgGlobalPort.h"
#include "pages/CCfgLocalPort.h"
#include "pages/CCfgManage.h"
#include "pages/CCfgVirtualSrv.h"
#include "pages/Selection.h"
#include "platform/Ui.h"

std::uint32_t SheetLanIP = 0;

// sheetRecord() lays the struct straight over the buffer, so a field or padding change that alters
// its size has to stop the build.
static_assert(sizeof(Configuration) == CONFIGURATION_SIZE);

Configuration& sheetRecord() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

namespace {

// The sheet's pages, in tab order.
void addConfigurePages(CConfigure& sheet) {
  sheet.addPage(new CCfgManage);
  sheet.addPage(new CCfgLocalPort);
  sheet.addPage(new CCfgGlobalPort);
  sheet.addPage(new CCfgVirtualSrv);
  sheet.addPage(new CCfgFilter);
  sheet.addPage(new CCfgAdvance);
}

// CheckMacAddr's verdict on a stored address, formatted as the check expects.
int checkStoredMac(const uint8_t (&mac)[6]) {
  char cells[6][3];
  // Two hex digits and the terminator fill a three-byte cell: 0x0a becomes "0a".
  for (int i = 0; i < 6; ++i) std::snprintf(cells[i], sizeof cells[i], "%02x", mac[i]);
  return CheckMacAddr(cells);
}

}  // namespace

CConfigure::CConfigure(QWidget* owner, const device_info* device)
    : ui::PropertySheet("Configure", owner), m_device(device) {
  okButton()->setText("Save");
  cancelButton()->setText("Cancel");
}

const device_info* configuredDevice(const QWidget* page) {
  // window() is the top-level widget, so a page nested inside the tabs still finds its sheet. The
  // cast gives null for any other window, and the selected index decides instead.
  if (auto* sheet = qobject_cast<const CConfigure*>(page->window())) return sheet->device();
  return GetCurDevice(static_cast<unsigned int>(g_selectedIndex));
}

std::unique_ptr<CConfigure> createConfigureSheet(QWidget* owner) {
  return createConfigureSheet(owner, GetCurDevice(static_cast<unsigned int>(g_selectedIndex)));
}

std::unique_ptr<CConfigure> createConfigureSheet(QWidget* owner, const device_info* device) {
  auto sheet = std::make_unique<CConfigure>(owner, device);
  const Configuration& cfg = sheetRecord();
  if (checkStoredMac(cfg.protected_info.WAN_node_addr) != 0)
    plat::messageBox(nullptr, "Illegal Global Port Mac Address! Please Modify in Global Port Page",
                     "MAC address", plat::Icon::Stop);
  if (checkStoredMac(cfg.protected_info.LAN_node_addr) != 0)
    plat::messageBox(nullptr, "Illegal Local Port Mac Address!", "MAC address", plat::Icon::Stop);
  // Set before the pages are constructed, so that none of them can see the address left by an
  // earlier sheet.
  SheetLanIP = getIp(cfg.lan_port.ip_addr);
  addConfigurePages(*sheet);
  return sheet;
}

int OpenConfigureSheet(QWidget* owner, const device_info* device) {
  return OpenConfigureSheet(owner, device, nullptr);
}

int OpenConfigureSheet(QWidget* owner, const device_info* device,
                       std::function<bool()> beforeSave) {
  auto sheet = createConfigureSheet(owner, device);
  sheet->setBeforeSave(std::move(beforeSave));
  return sheet->exec() == QDialog::Accepted ? 1 : 0;
}

int OpenConfigureSheet(QWidget* owner) {
  return OpenConfigureSheet(owner, GetCurDevice(static_cast<unsigned int>(g_selectedIndex)));
}
