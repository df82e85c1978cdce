/*
 * Builds a view-only dialog from the configuration record in devCfg_mem. The constructor creates
 * and numbers the controls, then calls onInitDialog, which finds them again by number and fills
 * them from the record. Clicks on the mode buttons are undone by checking the record's mode again,
 * so no edit can stick. The record is read afresh on each fill and each click, so devCfg_mem must
 * hold a valid record before the dialog is constructed.
 */
#include "monitors/CWanIpDlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "config/Configuration.h"
#include "link/Vornet_lib.h"
#include "widgets/Accessible.h"
#include "widgets/Controls.h"

namespace {

constexpr int kAdapter = 1107, kDynamic = 1016, kPppoe = 1067, kStatic = 1027, kIp = 1017,
              kMask = 1018, kGateway = 1019, kDns1 = 1020, kDns2 = 1021, kIcon = 1130,
              kText1 = 1136, kText2 = 1137, kRelease = 1023, kRenew = 1025, kConnect = 1024,
              kDisconnect = 1026, kLinkLabel = 1118, kLinkList = 1069;

// Views the raw buffer in place rather than copying it, so each call sees the current contents of
// devCfg_mem.
const Configuration& record() { return *reinterpret_cast<const Configuration*>(devCfg_mem); }

// A disabled address field: the dotted form of a host-order value, kept as property "address".
QLineEdit* addressField(QWidget* parent, int controlId) {
  auto* e = new QLineEdit(parent);
  ui::setControlId(e, controlId);
  e->setReadOnly(true);
  e->setEnabled(false);
  e->setAlignment(Qt::AlignCenter);
  return e;
}

// The top byte is the first octet: 0xC0A80101 gives 192.168.1.1. The property keeps the number
// itself, so nobody has to parse the text back.
void showAddress(QLineEdit* e, std::uint32_t hostOrder) {
  e->setProperty("address", QVariant::fromValue<quint32>(hostOrder));
  e->setText(QString("%1.%2.%3.%4")
                 .arg(hostOrder >> 24)
                 .arg((hostOrder >> 16) & 0xFF)
                 .arg((hostOrder >> 8) & 0xFF)
                 .arg(hostOrder & 0xFF));
}

}  // namespace

// The order matters because the Global Port page stores DHCP_client_enable as 1 for PPPoE as well;
// testing DHCP first would report such a record as dynamic.
int wanModeRadio(const Configuration& r) {
  if (testBit(r.wan_port.port_type, kPortTypeBitPppoe)) return kPppoe;
  if (getU16(r.dhcp_opt.DHCP_client_enable) != 0) return kDynamic;
  return kStatic;
}

std::string wanAdapterText(const Configuration& r) {
  const std::uint8_t* m = r.protected_info.WAN_node_addr;
  // Six pairs of digits and five dashes make 17 characters, plus the terminating NUL.
  char buf[18];
  std::snprintf(buf, sizeof buf, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4],
                m[5]);
  return buf;
}

CWanIpDlg::CWanIpDlg(QWidget* parent) : QDialog(parent) {
  ui::setControlId(this, 182);
  setWindowTitle("WAN IP Configuration");

  auto* top = new QVBoxLayout(this);

  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(this);
  ui::setControlId(icon, kIcon);
  icon->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(32, 32));
  head->addWidget(icon);
  head->addWidget(new QLabel("Adapter Address ", this));
  auto* adapter = new QLabel(this);
  ui::setControlId(adapter, kAdapter);
  adapter->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  adapter->setMinimumWidth(150);
  head->addWidget(adapter, 1);
  top->addLayout(head);

  auto* modes = new QGroupBox(this);
  auto* modeLayout = new QVBoxLayout(modes);
  m_dynamic = new QRadioButton("Obtain Configuration Automatically (CATV Dynamic Mode)  ", modes);
  m_pppoe = new QRadioButton("PPPoE (DSL Dynamic Mode)  ", modes);
  m_static = new QRadioButton("Static Configuration ", modes);
  ui::setControlId(m_dynamic, kDynamic);
  ui::setControlId(m_pppoe, kPppoe);
  ui::setControlId(m_static, kStatic);
  for (QRadioButton* r : {m_dynamic, m_pppoe, m_static}) {
    modeLayout->addWidget(r);
    // clicked is emitted for user clicks but not for setChecked, so checkRecordMode can change the
    // buttons without calling itself again.
    connect(r, &QRadioButton::clicked, this, [this] { onRadioClicked(); });
  }
  top->addWidget(modes);

  auto* form = new QFormLayout;
  form->addRow("IP Address ", addressField(this, kIp));
  form->addRow("SubNetmask ", addressField(this, kMask));
  form->addRow("Gateway ", addressField(this, kGateway));
  form->addRow("DNS Primary ", addressField(this, kDns1));
  form->addRow("DNS Secondary ", addressField(this, kDns2));
  top->addLayout(form);

  for (int t : {kText1, kText2}) {
    auto* l = new QLabel(this);
    ui::setControlId(l, t);
    top->addWidget(l);
  }

  // Controls of the gateway's live status that this dialog never offers.
  auto* actions = new QHBoxLayout;
  // Only the first entry spells out std::pair; it fixes the element type of the list, and the
  // other entries convert to it.
  for (auto [bid, text] : {std::pair{kRelease, "Release"},
                           {kRenew, "Renew"},
                           {kConnect, "Connect"},
                           {kDisconnect, "Disconnect"}}) {
    auto* b = new QPushButton(text, this);
    ui::setControlId(b, bid);
    // Push buttons in a dialog are auto-default unless told otherwise; turning that off leaves
    // Cancel as the button for Enter.
    b->setAutoDefault(false);
    b->hide();
    actions->addWidget(b);
  }
  auto* linkLabel = new QLabel("Link Status ", this);
  ui::setControlId(linkLabel, kLinkLabel);
  linkLabel->hide();
  auto* linkList = new QComboBox(this);
  ui::setControlId(linkList, kLinkList);
  linkList->hide();
  actions->addWidget(linkLabel);
  actions->addWidget(linkList);
  top->addLayout(actions);

  auto* cancel = new QPushButton("Cancel", this);
  ui::setControlId(cancel, 2);
  cancel->setDefault(true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancel);
  top->addLayout(buttons);

  // Must come after all the controls exist, since filling looks each one up by its number.
  onInitDialog();
  ui::nameControls(this);
}

void CWanIpDlg::onInitDialog() {
  const Configuration& r = record();
  control<QLabel>(this, kAdapter)->setText(QString::fromStdString(wanAdapterText(r)));
  checkRecordMode();
  showAddress(control<QLineEdit>(this, kIp), getIp(r.wan_port.ip_addr));
  showAddress(control<QLineEdit>(this, kMask), getIp(r.wan_port.net_mask));
  showAddress(control<QLineEdit>(this, kGateway), getIp(r.DefaultGateWay));
  showAddress(control<QLineEdit>(this, kDns1), getIp(r.DomainNameSrv));
  showAddress(control<QLineEdit>(this, kDns2), getIp(r.DomainNameSrv2));
}

void CWanIpDlg::checkRecordMode() {
  // Unchecking one of a group of exclusive radios needs the group lifted for a moment.
  for (QRadioButton* r : {m_dynamic, m_pppoe, m_static}) {
    r->setAutoExclusive(false);
    r->setChecked(false);
  }
  // With all three buttons clear and not exclusive, the order in which they are set below no
  // longer matters.
  int mode = wanModeRadio(record());
  for (QRadioButton* r : {m_dynamic, m_pppoe, m_static}) {
    // wanModeRadio returns one of these three numbers, so exactly one button ends up checked. The
    // state is set before exclusivity returns, because Qt refuses to uncheck the checked button of
    // an exclusive group.
    r->setChecked(ui::controlId(r) == mode);
    r->setAutoExclusive(true);
  }
}

// By the time this runs Qt has already moved the check mark to the clicked button; this moves it
// back to the record's mode.
void CWanIpDlg::onRadioClicked() { checkRecordMode(); }
