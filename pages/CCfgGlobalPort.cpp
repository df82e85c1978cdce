/*
 * Edits the WAN side of the sheet's record: addressing mode, adapter address, names, addresses,
 * DNS servers and PPPoE account. onInitDialog loads the fields and checks a mode button; applyMode
 * then decides from that button what is enabled and which of two layouts is visible. Hidden radios
 * carry record flags through the page, so onKillActive and onOK can read their state from controls
 * alone. onKillActive collects the values for the rule check, and onOK writes them back. A
 * file-wide click guard, shared by all instances of the page, links onSetActive with the mode
 * click handlers.
 */
#include "pages/CCfgGlobalPort.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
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

// Mode buttons.
constexpr int kDynamic = 1016, kPppoe = 1067, kStatic = 1027;
// Always visible.
constexpr int kMac0 = 1039, kSeparator0 = 1131, kDeviceName = 1026, kDomainName = 1035;
// Address layout.
constexpr int kIpConfigBox = 1110, kWanIp = 1017, kWanMask = 1018, kGateway = 1019, kDnsBox = 1045,
              kDnsDynamic = 1087, kDnsStatic = 1032, kDns1 = 1020, kDns2 = 1021;
constexpr int kWanIpLabel = 1111, kWanMaskLabel = 1112, kGatewayLabel = 1113, kDns1Label = 1108,
              kDns2Label = 1109;
// PPPoE layout.
constexpr int kPppoeBox = 1086, kUserName = 1005, kPassword = 1033, kIdleTime = 1034;
constexpr int kUserLabel = 1077, kPasswordLabel = 1074, kIdleLabel = 1078, kMinutesLabel = 1079;
// Never shown, holding state: IP Config dynamic/static (mgmt_flag bit 11), auto reconnect
// (bit 3) and the service name.
constexpr int kIpConfigDynamic = 1084, kIpConfigStatic = 1085, kAutoReconnect = 1090,
              kServiceName = 1036;

constexpr int kDeviceNameLimit = 20, kDomainNameLimit = 36, kUserNameLimit = 52,
              kPasswordLimit = 36, kIdleLimit = 5, kServiceNameLimit = 32;

// Set on set-active; swallows the first click notification of the dynamic button after the page
// came to the front with that mode selected, so that a "Static" DNS choice survives it.
int g_dynamicClickGuard = 0;

}  // namespace

CCfgGlobalPort::CCfgGlobalPort() : ui::PropertyPage("Global Port") {}

bool CCfgGlobalPort::checked(int id) { return control<QAbstractButton>(this, id)->isChecked(); }

void CCfgGlobalPort::createControls() {
  auto* col = new QVBoxLayout(this);

  auto* modes = new QButtonGroup(this);
  for (auto [id, text] :
       {std::pair{kDynamic, "Obtain Configuration Automatically (CATV Dynamic Mode)  "},
        std::pair{kPppoe, "PPPoE (DSL Dynamic Mode)  "},
        std::pair{kStatic, "Static Configuration "}}) {
    auto* b = ui::makeControl<QRadioButton>(this, id, text);
    modes->addButton(b);
    col->addWidget(b);
  }

  auto* top = new QGridLayout;
  auto* mac = new QHBoxLayout;
  for (int i = 0; i < 6; ++i) {
    // A dash precedes each edit but the first: i = 1 makes number 1131 and i = 5 makes 1135,
    // matching the font loop in onInitDialog.
    if (i > 0) mac->addWidget(ui::makeControl<QLabel>(this, kSeparator0 + i - 1, "-"));
    auto* e = ui::makeControl<ui::Edit>(this, kMac0 + i, 2, ui::Edit::UpperCase);
    e->setMaximumWidth(36);  // two hex digits; the sheet takes its width from its widest page
    mac->addWidget(e);
  }
  top->addWidget(new QLabel("Adapter Address ", this), 0, 0);
  top->addLayout(mac, 0, 1);
  top->addWidget(new QLabel("Device/Computer Name", this), 1, 0);
  top->addWidget(ui::makeControl<ui::Edit>(this, kDeviceName, kDeviceNameLimit, ui::Edit::Plain), 1,
                 1);
  top->addWidget(new QLabel("Domain Name  ", this), 2, 0);
  top->addWidget(ui::makeControl<ui::Edit>(this, kDomainName, kDomainNameLimit, ui::Edit::Plain), 2,
                 1);
  col->addLayout(top);

  auto* ipBox = ui::makeControl<QGroupBox>(this, kIpConfigBox, "IP Config");
  auto* ipGrid = new QGridLayout(ipBox);
  auto* ipModes = new QButtonGroup(this);
  for (int id : {kIpConfigDynamic, kIpConfigStatic}) {
    auto* b =
        ui::makeControl<QRadioButton>(ipBox, id, id == kIpConfigStatic ? "Static" : "Dynamic");
    ipModes->addButton(b);
    // Never offered to the operator, but its checked state is read when the page is validated and
    // stored.
    b->hide();
  }
  int row = 0;
  for (auto [label, labelText, id] : {std::tuple{kWanIpLabel, "IP Address ", kWanIp},
                                      std::tuple{kWanMaskLabel, "SubNetmask ", kWanMask},
                                      std::tuple{kGatewayLabel, "Gateway ", kGateway}}) {
    ipGrid->addWidget(ui::makeControl<QLabel>(ipBox, label, labelText), row, 0);
    ipGrid->addWidget(ui::makeControl<ui::IpAddressCtrl>(ipBox, id), row++, 1);
  }
  col->addWidget(ipBox);

  auto* dnsBox = ui::makeControl<QGroupBox>(this, kDnsBox, "DNS Server");
  auto* dnsGrid = new QGridLayout(dnsBox);
  // The two DNS buttons exclude each other in a group of their own, independent of the mode
  // buttons.
  auto* dnsModes = new QButtonGroup(this);
  auto* dnsDynamic = ui::makeControl<QRadioButton>(dnsBox, kDnsDynamic, "Dynamic");
  auto* dnsStatic = ui::makeControl<QRadioButton>(dnsBox, kDnsStatic, "Static");
  dnsModes->addButton(dnsDynamic);
  dnsModes->addButton(dnsStatic);
  dnsGrid->addWidget(dnsDynamic, 0, 0);
  dnsGrid->addWidget(dnsStatic, 0, 1);
  dnsGrid->addWidget(ui::makeControl<QLabel>(dnsBox, kDns1Label, "Primary "), 1, 0);
  dnsGrid->addWidget(ui::makeControl<ui::IpAddressCtrl>(dnsBox, kDns1), 1, 1);
  dnsGrid->addWidget(ui::makeControl<QLabel>(dnsBox, kDns2Label, "Secondary "), 2, 0);
  dnsGrid->addWidget(ui::makeControl<ui::IpAddressCtrl>(dnsBox, kDns2), 2, 1);
  col->addWidget(dnsBox);

  auto* pppoeBox = ui::makeControl<QGroupBox>(this, kPppoeBox, "PPPoE Account");
  auto* pppoeGrid = new QGridLayout(pppoeBox);
  pppoeGrid->addWidget(ui::makeControl<QLabel>(pppoeBox, kUserLabel, "Username "), 0, 0);
  pppoeGrid->addWidget(
      ui::makeControl<ui::Edit>(pppoeBox, kUserName, kUserNameLimit, ui::Edit::Plain), 0, 1, 1, 2);
  pppoeGrid->addWidget(ui::makeControl<QLabel>(pppoeBox, kPasswordLabel, "Password "), 1, 0);
  pppoeGrid->addWidget(
      ui::makeControl<ui::Edit>(pppoeBox, kPassword, kPasswordLimit, ui::Edit::Masked), 1, 1, 1, 2);
  pppoeGrid->addWidget(ui::makeControl<QLabel>(pppoeBox, kIdleLabel, "Auto-disconnect if idle for"),
                       2, 0);
  pppoeGrid->addWidget(
      ui::makeControl<ui::Edit>(pppoeBox, kIdleTime, kIdleLimit, ui::Edit::DigitsOnly), 2, 1);
  pppoeGrid->addWidget(ui::makeControl<QLabel>(pppoeBox, kMinutesLabel, "Minutes"), 2, 2);
  auto* reconnect = ui::makeControl<QCheckBox>(pppoeBox, kAutoReconnect, "Auto Reconnect");
  auto* service =
      ui::makeControl<ui::Edit>(pppoeBox, kServiceName, kServiceNameLimit, ui::Edit::Plain);
  reconnect->hide();
  service->hide();
  col->addWidget(pppoeBox);
  col->addStretch();

  // The dynamic button has its own handler because only its clicks can be swallowed by the guard.
  // All these connections use clicked, which setChecked does not emit, so code that checks a
  // button must update the dependent fields itself.
  connect(control<QRadioButton>(this, kDynamic), &QRadioButton::clicked, this,
          &CCfgGlobalPort::onDynamicClicked);
  for (int id : {kStatic, kPppoe})
    connect(control<QRadioButton>(this, id), &QRadioButton::clicked, this,
            &CCfgGlobalPort::onModeClicked);
  connect(dnsDynamic, &QRadioButton::clicked, this, &CCfgGlobalPort::onDnsClicked);
  connect(dnsStatic, &QRadioButton::clicked, this, &CCfgGlobalPort::onDnsClicked);
}

void CCfgGlobalPort::onInitDialog() {
  const Configuration& cfg = sheetRecord();
  // The subnet mask is left out, since it must accept 255.
  for (int id : {kWanIp, kGateway, kDns1, kDns2})
    control<ui::IpAddressCtrl>(this, id)->setRange(0, 254);

  m_separatorFont = QFont("Times New Roman");
  m_separatorFont.setPixelSize(24);
  m_separatorFont.setWeight(QFont::Bold);
  m_separatorFont.setStyleStrategy(QFont::PreferQuality);
  for (int i = 0; i < 5; ++i) control<QLabel>(this, kSeparator0 + i)->setFont(m_separatorFont);

  control<ui::Edit>(this, kDomainName)->setText(ui::fromRecordText(getText(cfg.domain_name)));
  for (int i = 0; i < 6; ++i) {
    // Two hex digits and the NUL; a byte of 0x0A becomes "0a".
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", cfg.protected_info.WAN_node_addr[i]);
    control<ui::Edit>(this, kMac0 + i)->setText(hex);
  }

  // Same order as wanModeRadio: PPPoE is tested first because onOK also stores DHCP_client_enable
  // as 1 for it. With neither set, the mode is static.
  int mode = kStatic;
  if (testBit(cfg.wan_port.port_type, kPortTypeBitPppoe))
    mode = kPppoe;
  else if (getU16(cfg.dhcp_opt.DHCP_client_enable) != 0)
    mode = kDynamic;
  control<QRadioButton>(this, mode)->setChecked(true);

  control<ui::IpAddressCtrl>(this, kWanIp)->setAddress(getIp(cfg.wan_port.ip_addr));
  control<ui::IpAddressCtrl>(this, kWanMask)->setAddress(getIp(cfg.wan_port.net_mask));
  control<ui::IpAddressCtrl>(this, kDns1)->setAddress(getIp(cfg.DomainNameSrv));
  control<ui::IpAddressCtrl>(this, kDns2)->setAddress(getIp(cfg.DomainNameSrv2));
  control<ui::IpAddressCtrl>(this, kGateway)->setAddress(getIp(cfg.DefaultGateWay));
  control<ui::Edit>(this, kDeviceName)->setText(ui::fromRecordText(getText(cfg.sys.device_alias)));
  // Needed explicitly, as checking the mode button above triggers no click handler. It also loads
  // the account fields when the mode is PPPoE.
  applyMode();
}

// 0 arms the guard and 1 leaves it off. With dynamic mode selected, the first click on that button
// is ignored; with another mode selected, a click on it is a real change and must take effect at
// once.
void CCfgGlobalPort::onSetActive() { g_dynamicClickGuard = checked(kDynamic) ? 0 : 1; }

// In dynamic mode applyMode sets DNS back to "Dynamic". Say the page comes forward in that mode
// and the operator picks "Static" DNS: the next click on the dynamic button only sets the guard to
// 1, and the one after it runs applyMode and resets the choice.
void CCfgGlobalPort::onDynamicClicked() {
  if (g_dynamicClickGuard == 0) {
    g_dynamicClickGuard = 1;
    return;
  }
  applyMode();
}

void CCfgGlobalPort::onModeClicked() {
  // Disarms the guard. Otherwise, going from dynamic to static and back would lose the second
  // click, leaving the static layout under a checked dynamic button.
  g_dynamicClickGuard = 1;
  applyMode();
}

// Both address fields follow the "Static" button, whichever of the two was clicked.
void CCfgGlobalPort::onDnsClicked() {
  const bool on = checked(kDnsStatic);
  ui::enableControl(this, kDns1, on);
  ui::enableControl(this, kDns2, on);
}

// Brings the page in line with the checked mode button. The DNS and IP Config pairs are first set
// from the record, then overridden where the mode dictates them. Dynamic and static modes dictate
// both; PPPoE leaves the record's choices standing.
void CCfgGlobalPort::applyMode() {
  const Configuration& cfg = sheetRecord();
  control<QRadioButton>(this, testBit(cfg.mgmt_flag, kMgmtBitStaticDns) ? kDnsStatic : kDnsDynamic)
      ->setChecked(true);
  control<QRadioButton>(
      this, testBit(cfg.mgmt_flag, kMgmtBitStaticWan) ? kIpConfigStatic : kIpConfigDynamic)
      ->setChecked(true);

  auto enable = [this](std::initializer_list<int> ids, bool on) {
    for (int id : ids) ui::enableControl(this, id, on);
  };
  if (checked(kDynamic)) {
    control<QRadioButton>(this, kIpConfigDynamic)->setChecked(true);
    enable({kWanIp, kWanMask, kGateway}, false);
    enable({kUserName, kPassword, kIdleTime}, false);
    // Only a starting point: the DNS buttons stay enabled below, so the operator may still choose
    // "Static".
    control<QRadioButton>(this, kDnsDynamic)->setChecked(true);
    enable({kDns1, kDns2}, false);
    enable({kDnsDynamic, kDnsStatic}, true);
    showAddressLayout(true);
  } else if (checked(kStatic)) {
    control<QRadioButton>(this, kIpConfigStatic)->setChecked(true);
    enable({kWanIp, kWanMask, kGateway}, true);
    enable({kUserName, kPassword, kIdleTime}, false);
    // A static configuration has no source for DNS servers other than the typed ones, so the
    // choice is forced and its buttons are locked.
    control<QRadioButton>(this, kDnsStatic)->setChecked(true);
    enable({kDns1, kDns2}, true);
    enable({kDnsDynamic, kDnsStatic}, false);
    showAddressLayout(true);
  } else if (checked(kPppoe)) {
    // These fields and the DNS box are hidden in this mode, yet the pairs still hold the record's
    // flags, which onOK writes back unchanged.
    enable({kWanIp, kWanMask, kGateway}, checked(kIpConfigStatic));
    enable({kUserName, kPassword, kIdleTime}, true);
    // Runs each time PPPoE mode is applied, so account text typed earlier and not yet stored is
    // replaced by the record's.
    loadPppoeFields();
    enable({kDns1, kDns2}, checked(kDnsStatic));
    enable({kDnsDynamic, kDnsStatic}, true);
    showAddressLayout(false);
  }
  // Comes last, so these controls end up hidden whichever layout was chosen above.
  for (int id : {kIpConfigDynamic, kIpConfigStatic, kAutoReconnect, kServiceName})
    ui::showControl(this, id, false);
}

// The two layouts are opposites, so exactly one is visible: true shows the IP Config and DNS
// boxes, false the PPPoE account.
void CCfgGlobalPort::showAddressLayout(bool address) {
  for (int id : {kIpConfigBox, kWanIpLabel, kWanMaskLabel, kGatewayLabel, kWanIp, kWanMask,
                 kGateway, kDnsBox, kDnsDynamic, kDnsStatic, kDns1Label, kDns2Label, kDns1, kDns2})
    ui::showControl(this, id, address);
  for (int id : {kPppoeBox, kUserLabel, kPasswordLabel, kIdleLabel, kMinutesLabel, kUserName,
                 kPassword, kIdleTime})
    ui::showControl(this, id, !address);
}

// Fills the account fields from the record, including the hidden reconnect box. onOK reads that
// box only in PPPoE mode, and by then applyMode has loaded it here.
void CCfgGlobalPort::loadPppoeFields() {
  const Configuration& cfg = sheetRecord();
  control<ui::Edit>(this, kUserName)
      ->setText(ui::fromRecordText(getText(cfg.PPPoE_Account.username)));
  control<ui::Edit>(this, kPassword)
      ->setText(ui::fromRecordText(getText(cfg.PPPoE_Account.password)));
  control<ui::Edit>(this, kIdleTime)->setText(QString::number(getU16(cfg.PPPoE_idle_time)));
  control<ui::Edit>(this, kServiceName)->setText(ui::fromRecordText(getText(cfg.ServiceName)));
  control<QCheckBox>(this, kAutoReconnect)
      ->setChecked(testBit(cfg.mgmt_flag, kMgmtBitAutoReconnect));
}

// Gathers the fields of all modes, visible or not, together with the mode flags, and leaves the
// verdict to checkGlobalPort. Returning false keeps the page in front.
bool CCfgGlobalPort::onKillActive() {
  rules::GlobalPortValues v;
  for (int i = 0; i < 6; ++i)
    v.mac[static_cast<std::size_t>(i)] =
        ui::toRecordText(control<ui::Edit>(this, kMac0 + i)->text().left(2));
  auto address = [this](int id) { return control<ui::IpAddressCtrl>(this, id)->address(); };
  v.pppoe = checked(kPppoe);
  v.staticIp = checked(kIpConfigStatic);
  v.staticDns = checked(kDnsStatic);
  v.wan = address(kWanIp);
  v.mask = address(kWanMask);
  v.gateway = address(kGateway);
  v.dns1 = address(kDns1);
  v.dns2 = address(kDns2);
  v.idleTime = rules::leadingDigits(control<ui::Edit>(this, kIdleTime)->text().toStdString());
  // Only whether the name and password are filled in is passed on, not their text.
  v.hasUser = !control<ui::Edit>(this, kUserName)->text().isEmpty();
  v.hasPassword = !control<ui::Edit>(this, kPassword)->text().isEmpty();
  const auto refusal = rules::checkGlobalPort(v);
  if (!refusal) return true;
  // A refused hardware address is selected before its message, an address focused after it.
  if (refusal->selectAll) control<ui::Edit>(this, refusal->focusId)->selectAndFocus();
  plat::messageBox(nullptr, refusal->text, refusal->caption, refusal->icon);
  // Looked up as a plain QWidget, because the number may belong to any kind of control; 0 means
  // that there is nothing to focus.
  if (!refusal->selectAll && refusal->focusId != 0)
    control<QWidget>(this, refusal->focusId)->setFocus(Qt::OtherFocusReason);
  return false;
}

// Writes the controls into the sheet's record. Some fields are stored in every mode and others
// only in the mode that owns them, so switching modes leaves the other mode's stored values alone.
void CCfgGlobalPort::onOK() {
  Configuration& cfg = sheetRecord();
  auto address = [this](int id) { return control<ui::IpAddressCtrl>(this, id)->address(); };
  auto text = [this](int id) { return ui::toRecordText(control<ui::Edit>(this, id)->text()); };

  // The WAN address and mask are written only here; in the other modes the record keeps its old
  // ones.
  if (checked(kStatic)) {
    setU16(cfg.dhcp_opt.DHCP_client_enable, 0);
    setIp(cfg.wan_port.ip_addr, address(kWanIp));
    setIp(cfg.wan_port.net_mask, address(kWanMask));
  } else {
    // Covers PPPoE as well as dynamic mode; the PPPoE bit set further down tells them apart.
    setU16(cfg.dhcp_opt.DHCP_client_enable, 1);
  }
  setIp(cfg.DomainNameSrv, address(kDns1));
  setIp(cfg.DomainNameSrv2, address(kDns2));
  setIp(cfg.DefaultGateWay, address(kGateway));
  for (int i = 0; i < 6; ++i)
    cfg.protected_info.WAN_node_addr[i] = static_cast<uint8_t>(atoh(text(kMac0 + i).c_str()));
  // In PPPoE mode the hidden button still carries the record's own flag, so this changes nothing
  // there.
  assignBit(cfg.mgmt_flag, kMgmtBitStaticDns, checked(kDnsStatic));
  if (checked(kPppoe)) {
    setBit(cfg.wan_port.port_type, kPortTypeBitPppoe);
    const std::string user = text(kUserName), password = text(kPassword);
    // Name and password are replaced together or not at all: a new name with an empty password
    // leaves the stored pair as it was.
    if (!user.empty() && !password.empty()) {
      setText(cfg.PPPoE_Account.username, user);
      setText(cfg.PPPoE_Account.password, password);
    }
    setU16(cfg.PPPoE_idle_time, static_cast<uint16_t>(rules::leadingDigits(
                                    control<ui::Edit>(this, kIdleTime)->text().toStdString())));
    assignBit(cfg.mgmt_flag, kMgmtBitAutoReconnect, checked(kAutoReconnect));
  } else {
    // Must be cleared on leaving PPPoE, because this bit outranks DHCP_client_enable when the mode
    // is read back.
    clearBit(cfg.wan_port.port_type, kPortTypeBitPppoe);
  }
  // applyMode has set this hidden pair: dynamic mode clears the flag, static mode sets it and
  // PPPoE keeps the record's value.
  assignBit(cfg.mgmt_flag, kMgmtBitStaticWan, checked(kIpConfigStatic));
  setText(cfg.sys.device_alias, text(kDeviceName));
  setText(cfg.domain_name, text(kDomainName));
}
