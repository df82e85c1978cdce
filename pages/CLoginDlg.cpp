/*
 * Asks for a gateway's password and compares it with the one in its device_info. PromptLogin
 * answers 1 without a dialog when there is nothing to compare; otherwise it runs CLoginDlg
 * modally, and accept() decides whether the dialog may close. The device is held by pointer and
 * read again on each OK, so the entry must outlive the dialog.
 */
#include "pages/CLoginDlg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/Configuration.h"
#include "link/Vornet_lib.h"
#include "pages/Selection.h"
#include "platform/Ui.h"
#include "widgets/Accessible.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"

namespace {

const device_info* selectedDevice() {
  return GetCurDevice(static_cast<unsigned int>(g_selectedIndex));
}

}  // namespace

std::string storedPassword(const device_info& dev) { return getText(dev.sys.user_password); }

CLoginDlg::CLoginDlg(QWidget* parent) : CLoginDlg(selectedDevice(), parent) {}

CLoginDlg::CLoginDlg(const device_info* device, QWidget* parent)
    : QDialog(parent), m_device(device) {
  setWindowTitle("Login");
  auto* col = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel("Please enter password ", this));
  auto* edit = ui::makeControl<ui::Edit>(this, 1007, 6, ui::Edit::Masked);
  row->addWidget(edit);
  col->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = ui::makeControl<QPushButton>(this, 1, "OK");
  auto* cancel = ui::makeControl<QPushButton>(this, 2, "Cancel");
  ok->setDefault(true);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  col->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &CLoginDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CLoginDlg::reject);
  edit->setFocus();
  ui::nameControls(this);
}

void CLoginDlg::accept() {
  const device_info* dev = m_device;
  // Repeats PromptLogin's test because the dialog can also be constructed directly, with a null
  // device or one without a password.
  if (!dev || storedPassword(*dev).empty()) {
    QDialog::accept();
    return;
  }
  // Cut to six characters, the longest password the record can hold, and converted to record text
  // so that both sides compare in the same form.
  std::string typed = ui::toRecordText(control<ui::Edit>(this, 1007)->text().left(6));
  if (typed == storedPassword(*dev)) {
    QDialog::accept();
    return;
  }
  // QDialog::accept() is not reached here, so exec() keeps running and the operator can try again.
  plat::messageBox(nullptr, "Incorrect password ", "", plat::Icon::Exclamation);
}

int PromptLogin(const device_info* device) {
  if (!device || storedPassword(*device).empty()) return 1;
  CLoginDlg dlg(device, QApplication::activeWindow());
  return dlg.exec() == QDialog::Accepted ? 1 : 0;
}

int PromptLogin() { return PromptLogin(selectedDevice()); }
