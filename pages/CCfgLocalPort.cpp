/*
 * Moves the gateway's LAN address, mask and DHCP pool between the controls and the shared record.
 * onInitDialog fills the controls, followLanAddress keeps the pool's start in step with the LAN
 * address, onKillActive puts the values through the rules and may refuse to leave, and onOK writes
 * them to the record. The record holds the pool as first and last address while the page shows a
 * first address and a count, so loading and saving each convert. An accepted LAN address also goes
 * into SheetLanIP, which the Virtual Server page uses when adding servers.
 */
#include "pages/CCfgLocalPort.h"

#include <arpa/inet.h>

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>
#include <initializer_list>
#include <string>

#include "config/Configuration.h"
#include "core/pages/AddressRules.h"
#include "core/pages/PortRules.h"
#include "link/Vornet_lib.h"
#include "pages/CConfigure.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace {

// The rules name the control to focus by these same numbers (focusId in onKillActive), so a change
// here must be matched there.
constexpr int kLanIp = 1006, kLanMask = 1008, kNoDhcp = 1009, kDhcp = 1028, kStart = 1013,
              kPoolSize = 1015;

}  // namespace

CCfgLocalPort::CCfgLocalPort() : ui::PropertyPage("Local Port") {}

void CCfgLocalPort::createControls() {
  auto* col = new QVBoxLayout(this);
  auto* box = new QGroupBox("Private Network", this);
  auto* form = new QFormLayout(box);
  auto* lanIp = ui::makeControl<ui::IpAddressCtrl>(box, kLanIp);
  auto* mask = ui::makeControl<ui::IpAddressCtrl>(box, kLanMask);
  form->addRow("IP Address ", lanIp);
  form->addRow("Subnet Mask", mask);
  auto* noDhcp = ui::makeControl<QRadioButton>(box, kNoDhcp,
                                               "Do not distribute IP address to local computers");
  auto* dhcp =
      ui::makeControl<QRadioButton>(box, kDhcp, "Distribute IP address to local computers");
  auto* group = new QButtonGroup(this);
  group->addButton(noDhcp);
  group->addButton(dhcp);
  form->addRow(noDhcp);
  form->addRow(dhcp);
  form->addRow("Start IP Address ", ui::makeControl<ui::IpAddressCtrl>(box, kStart));
  form->addRow("Number of IP Address ",
               ui::makeControl<ui::Edit>(box, kPoolSize, 3, ui::Edit::DigitsOnly));
  col->addWidget(box);
  col->addStretch();

  // clicked comes from the user and not from setChecked, which is why onInitDialog calls
  // enablePool itself.
  connect(noDhcp, &QRadioButton::clicked, this, [this] { enablePool(false); });
  connect(dhcp, &QRadioButton::clicked, this, [this] { enablePool(true); });
  connect(lanIp, &ui::IpAddressCtrl::fieldChanged, this, &CCfgLocalPort::followLanAddress);
}

void CCfgLocalPort::enablePool(bool on) {
  ui::enableControl(this, kStart, on);
  ui::enableControl(this, kPoolSize, on);
}

void CCfgLocalPort::onInitDialog() {
  control<ui::IpAddressCtrl>(this, kLanIp)->setRange(0, 254);
  control<ui::IpAddressCtrl>(this, kStart)->setRange(0, 254);
  if (!configuredDevice(this)) {
    plat::messageBox(nullptr, "No Device Info", "Internal Error", plat::Icon::Stop);
    return;
  }
  const Configuration& cfg = sheetRecord();
  const bool distribute = getU16(cfg.dhcp_opt.DHCP_server_enable) != 0;
  control<QRadioButton>(this, distribute ? kDhcp : kNoDhcp)->setChecked(true);
  enablePool(distribute);
  // Both ends belong to the pool, hence the + 1: .100 to .149 shows 50. The signed cast turns an
  // end two below the start into -1 instead of 4294967295.
  const std::uint32_t start = getIp(cfg.dhcp_opt.DHCP_start_addr);
  const std::uint32_t end = getIp(cfg.dhcp_opt.DHCP_end_addr);
  control<ui::Edit>(this, kPoolSize)
      ->setText(QString::number(static_cast<std::int32_t>(end - start + 1)));
  control<ui::IpAddressCtrl>(this, kLanIp)->setAddress(getIp(cfg.lan_port.ip_addr));
  control<ui::IpAddressCtrl>(this, kLanMask)->setAddress(getIp(cfg.lan_port.net_mask));
  // Set after the LAN address, so the recorded start stands even if followLanAddress ran in
  // between.
  control<ui::IpAddressCtrl>(this, kStart)->setAddress(start);
}

void CCfgLocalPort::followLanAddress() {
  auto* start = control<ui::IpAddressCtrl>(this, kStart);
  const std::uint32_t lan = control<ui::IpAddressCtrl>(this, kLanIp)->address();
  const std::uint32_t pool = start->address();
  if ((lan >> 8) != (pool >> 8)) start->setAddress((lan & 0xFFFFFF00u) | (pool & 0xFFu));
}

bool CCfgLocalPort::onKillActive() {
  followLanAddress();
  rules::LocalPortValues v;
  v.lan = control<ui::IpAddressCtrl>(this, kLanIp)->address();
  v.mask = control<ui::IpAddressCtrl>(this, kLanMask)->address();
  v.distribute = control<QRadioButton>(this, kDhcp)->isChecked();
  v.start = control<ui::IpAddressCtrl>(this, kStart)->address();
  v.poolSize = rules::leadingDigits(control<ui::Edit>(this, kPoolSize)->text().toStdString());
  // GetHostIP's value is converted because the page's addresses are in host order, with the last
  // octet in the low byte.
  const rules::LocalPortCheck check = rules::checkLocalPort(v, ntohl(GetHostIP()));
  // A warning is shown before a refusal, and only the refusal keeps the user on the page. With
  // both, the focus ends on the control the refusal names.
  for (const auto& shown : {check.warning, check.refusal}) {
    if (!shown) continue;
    plat::messageBox(nullptr, shown->text, shown->caption, shown->icon);
    if (shown->selectAll)
      control<ui::Edit>(this, shown->focusId)->selectAndFocus();
    else
      control<QWidget>(this, shown->focusId)->setFocus(Qt::OtherFocusReason);
  }
  if (check.refusal) return false;
  SheetLanIP = v.lan;
  return true;
}

void CCfgLocalPort::onOK() {
  Configuration& cfg = sheetRecord();
  const long n = rules::leadingDigits(control<ui::Edit>(this, kPoolSize)->text().toStdString());
  if (control<QRadioButton>(this, kDhcp)->isChecked()) {
    const std::uint32_t start = control<ui::IpAddressCtrl>(this, kStart)->address();
    setU16(cfg.dhcp_opt.DHCP_server_enable, 1);
    setIp(cfg.dhcp_opt.DHCP_start_addr, start);
    // Reverses the count made in onInitDialog: start .100 with 50 addresses ends at .149. The
    // count must be at least 1, or the end falls before the start.
    setIp(cfg.dhcp_opt.DHCP_end_addr, start + static_cast<std::uint32_t>(n) - 1);
  } else {
    // Only the enable field changes here; the recorded pool addresses stay, so they show again on
    // the next load.
    setU16(cfg.dhcp_opt.DHCP_server_enable, 0);
  }
  setIp(cfg.lan_port.ip_addr, control<ui::IpAddressCtrl>(this, kLanIp)->address());
  setIp(cfg.lan_port.net_mask, control<ui::IpAddressCtrl>(this, kLanMask)->address());
}
