#pragma once
// The configuration sheet: the pages that edit devCfg_mem in place, with "Save" and "Cancel".
#include <cstdint>
#include <functional>
#include <memory>

#include "config/Configuration.h"
#include "link/Vornet_lib.h"
#include "widgets/PropertySheet.h"

// The gateway's LAN address (host order) as last accepted while the sheet is open: set when the
// sheet opens, updated by the Local Port page, read by the pages that check LAN addresses.
extern std::uint32_t SheetLanIP;

// devCfg_mem seen as the record.
Configuration& sheetRecord();

class CConfigure : public ui::PropertySheet {
  Q_OBJECT
 public:
  explicit CConfigure(QWidget* owner = nullptr, const device_info* device = nullptr);
  // The gateway being configured, as the device list announced it.
  const device_info* device() const { return m_device; }

 private:
  const device_info* m_device;
};

// The announced entry of the gateway that a page's sheet configures; for a page outside a
// CConfigure, the one that g_selectedIndex selects. Null when there is none.
const device_info* configuredDevice(const QWidget* page);

// Checks the record's MAC addresses (warnings only), sets SheetLanIP and builds the sheet with its
// pages for `device`, ready to be shown or run.
std::unique_ptr<CConfigure> createConfigureSheet(QWidget* owner, const device_info* device);
// The same for the gateway that g_selectedIndex selects.
std::unique_ptr<CConfigure> createConfigureSheet(QWidget* owner);

// Runs the sheet modally on devCfg_mem for `device`. Nonzero when the operator saved (the record
// now holds the edited configuration), 0 when cancelled.
int OpenConfigureSheet(QWidget* owner, const device_info* device);
// The same, with `beforeSave` asked once the pages have passed their checks and before they
// write: false keeps the sheet open with its edits.
int OpenConfigureSheet(QWidget* owner, const device_info* device, std::function<bool()> beforeSave);
// The same for the gateway that g_selectedIndex selects.
int OpenConfigureSheet(QWidget* owner);
