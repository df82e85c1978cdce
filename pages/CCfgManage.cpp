/*
 * Shows the device's firmware version and edits the remote management flag and the password in the
 * shared record. m_change says whether a new password is wanted: the check box flips it,
 * onKillActive checks the two password edits only while it is set, and onOK stores a password only
 * then. onInitDialog has to run first, since it brings the flag, the box and the edits to the same
 * starting state.
 */
#include "pages/CCfgManage.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "config/Configuration.h"
#include "link/Vornet_lib.h"
#include "pages/CConfigure.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"

namespace {
constexpr int kVersion = 1010, kAllowRemote = 1036, kChange = 1014, kNewPassword = 1011,
              kConfirm = 1012;
// Serves both as the edits' length limit and as the cut in onOK, so the two agree.
constexpr int kPasswordLimit = 6;
}  // namespace

CCfgManage::CCfgManage() : ui::PropertyPage("Management") {}

void CCfgManage::createControls() {
  auto* col = new QVBoxLayout(this);
  auto* version = new QHBoxLayout;
  version->addWidget(new QLabel("Firmware Version", this));
  version->addWidget(ui::makeControl<QLabel>(this, kVersion));
  version->addStretch();
  col->addLayout(version);
  col->addWidget(ui::makeControl<QCheckBox>(this, kAllowRemote, "Allow Management From Internet"));
  auto* change = ui::makeControl<QCheckBox>(this, kChange, "Change Administrator's Password");
  col->addWidget(change);
  auto* form = new QFormLayout;
  form->addRow("New Password ",
               ui::makeControl<ui::Edit>(this, kNewPassword, kPasswordLimit, ui::Edit::Masked));
  form->addRow("Confirm New Password ",
               ui::makeControl<ui::Edit>(this, kConfirm, kPasswordLimit, ui::Edit::Masked));
  col->addLayout(form);
  col->addStretch();
  connect(change, &QCheckBox::clicked, this, &CCfgManage::onChangeClicked);
}

void CCfgManage::onInitDialog() {
  const device_info* dev = configuredDevice(this);
  if (!dev) {
    plat::messageBox(nullptr, "No Device Info", "Internal Error", plat::Icon::Stop);
    return;
  }
  // The minor number is padded to two digits: major 1 and minor 5 read "1.05".
  control<QLabel>(this, kVersion)
      ->setText(QString::asprintf("%d.%02d", static_cast<signed char>(dev->fwMajor),
                                  static_cast<signed char>(dev->fwMinor)));
  m_change = false;
  control<QCheckBox>(this, kChange)->setChecked(false);
  // The recorded password is not loaded into the edits; they start empty and disabled until a
  // change is asked for.
  for (int id : {kNewPassword, kConfirm}) {
    control<ui::Edit>(this, id)->clear();
    ui::enableControl(this, id, false);
  }
  control<QCheckBox>(this, kAllowRemote)
      ->setChecked(testBit(sheetRecord().mgmt_flag, kMgmtBitRemoteMgmt));
}

void CCfgManage::onChangeClicked() {
  // The flag leads and the box is set to follow it, so both must start out equal. setChecked does
  // not emit clicked, so this handler is not entered again.
  m_change = !m_change;
  control<QCheckBox>(this, kChange)->setChecked(m_change);
  ui::enableControl(this, kNewPassword, m_change);
  ui::enableControl(this, kConfirm, m_change);
}

bool CCfgManage::onKillActive() {
  // Text left in the edits after the box is unticked does not block leaving the page.
  if (m_change &&
      control<ui::Edit>(this, kNewPassword)->text() != control<ui::Edit>(this, kConfirm)->text()) {
    plat::messageBox(nullptr, "Bad Password Confirmation", "Manage", plat::Icon::Exclamation);
    return false;
  }
  // A password the record's encoding cannot hold is refused, not stored with a stand-in that
  // another password would then also open.
  if (!m_change) return true;
  if (const auto message = ui::recordTextRefusal(this, kNewPassword, "New Password")) {
    plat::messageBox(nullptr, *message, "Manage", plat::Icon::Exclamation);
    control<QWidget>(this, kNewPassword)->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

void CCfgManage::onOK() {
  Configuration& cfg = sheetRecord();
  const QString password = control<ui::Edit>(this, kNewPassword)->text().left(kPasswordLimit);
  const auto stored = ui::toRecordText(password);
  // The record keeps its old password unless a change is on, the text could be encoded and both
  // edits match after the cut. Testing stored here is also what allows *stored below.
  if (m_change && stored &&
      password == control<ui::Edit>(this, kConfirm)->text().left(kPasswordLimit))
    setText(cfg.sys.user_password, *stored);
  // Written whether or not the password was stored.
  assignBit(cfg.mgmt_flag, kMgmtBitRemoteMgmt, control<QCheckBox>(this, kAllowRemote)->isChecked());
}
