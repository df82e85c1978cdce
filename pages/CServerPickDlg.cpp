/*
 * Lists the users a gateway reports and keeps the address of the one selected. Showing the dialog
 * opens the exchange and starts the paging; socket notifications and timer ticks then arrive
 * through windowProc, and WM_DATA_READY fills the list from the library's browse list. accept()
 * walks that browse list again to find the address, so its order must still match the rows.
 */
#include "pages/CServerPickDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "link/Vornet_lib.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Accessible.h"
#include "widgets/Controls.h"
#include "widgets/DialogUnits.h"
#include "widgets/ListParts.h"

namespace {

constexpr int kSelect = 1, kCancel = 2, kUsers = 1014;

}  // namespace

CServerPickDlg::CServerPickDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select the internal server");
  auto* col = new QVBoxLayout(this);
  m_list = ui::makeFixedColumnList(this, kUsers);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  col->addWidget(m_list);
  auto* row = new QHBoxLayout;
  row->addStretch();
  m_select = ui::makeControl<QPushButton>(this, kSelect, "Select");
  m_select->setDefault(true);
  auto* cancel = ui::makeControl<QPushButton>(this, kCancel, "Cancel");
  row->addWidget(m_select);
  row->addWidget(cancel);
  col->addLayout(row);
  connect(m_select, &QPushButton::clicked, this, &CServerPickDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &CServerPickDlg::reject);
  QFont system("System");  // the resource's font, in whose dialog units its size is given
  system.setPointSize(10);
  resize(ui::dialogUnitsToPixels(system, 178, 98));
  if (QWidget* list = control<QWidget>(this, kUsers)) list->setAccessibleName(windowTitle());
  ui::nameControls(this);
}

CServerPickDlg::~CServerPickDlg() {
  plat::killTimer(this, TIMER_USER_PAGE);
  Remove_usrBrowseList();
  m_exchange.close();
}

void CServerPickDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog that is hidden and shown again gets another show event; the flag keeps the paging
  // from being started twice.
  if (!m_initialised) {
    m_initialised = true;
    onInitDialog();
  }
}

void CServerPickDlg::onInitDialog() {
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"Computer Name", "IP Address"});
  m_list->setColumnWidth(0, 130);
  m_list->setColumnWidth(1, 120);
  expectUsrNdx = 0;
  m_list->clear();
  // Disabled until fillList() finds a browse list that is not empty.
  m_select->setEnabled(false);

  m_exchange.open();
  m_exchange.startUserPaging();
}

plat::LRESULT CServerPickDlg::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case WM_SETUP_SOCKET:
      m_exchange.onNotification(wParam, lParam);
      break;
    case plat::WM_TIMER:
      if (wParam == TIMER_USER_PAGE) onTimer();
      break;
    case WM_DATA_READY:
      fillList();
      break;
    default:
      break;
  }
  return 0;
}

void CServerPickDlg::onTimer() {
  if (m_exchange.userPageTick() == exchange::PageTick::Resent) return;
  // Once the slot has given up, the dialog posts the data-ready message to itself, so fillList()
  // shows the users that did arrive, or the "No Users" box when there are none.
  if (m_exchange.state(exchange::CmdSlot::UserPage) == exchange::kGaveUp)
    plat::postMessage(this, WM_DATA_READY, 0, 0);
}

void CServerPickDlg::fillList() {
  // A page that arrives after the retries were spent restarts the paging, and the list is filled
  // a second time: show the browse list once, not twice.
  m_list->clear();
  if (usrBrowseList_IsEmpty()) {
    plat::messageBox(this, "No Users", "Browser Users", plat::Icon::Information);
    return;
  }
  POSITION pos = usrBrowseList_HEAD();
  while (pos) {
    const usrlist* u = usrBrowseList_Next(&pos);
    if (!u) break;
    // At most 16 bytes are read, so a name without a terminator cannot run on past them.
    const QString name =
        QString::fromLatin1(u->hostName, static_cast<int>(strnlen(u->hostName, 16)));
    // Host order, highest byte first: 0xC0A80105 is shown as 192.168.1.5.
    const std::uint32_t a = u->ipAddr;
    const QString address =
        QString::asprintf("%u.%u.%u.%u", a >> 24, (a >> 16) & 255u, (a >> 8) & 255u, a & 255u);
    m_list->addTopLevelItem(new QTreeWidgetItem({name, address}));
  }
  // The first row is preselected, so Select has a user to return even if the operator clicks
  // nothing.
  if (m_list->topLevelItemCount() > 0) m_list->setCurrentItem(m_list->topLevelItem(0));
  m_select->setEnabled(true);
}

void CServerPickDlg::accept() {
  if (usrBrowseList_IsEmpty()) {
    m_result = 0;
    return;
  }
  const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
  // The row number is the only link from a list item to its browse entry. With no selection it is
  // -1: the loop is skipped and the dialog ends with address 0.
  const int index = selected.isEmpty() ? -1 : m_list->indexOfTopLevelItem(selected.first());
  m_result = 0;
  POSITION pos = usrBrowseList_HEAD();
  for (int i = 0; pos && index >= 0; ++i) {
    const usrlist* u = usrBrowseList_Next(&pos);
    // Next() moves pos on before the test, so u is entry i: row 2 matches on the third pass.
    if (i == index) {
      m_result = u ? u->ipAddr : 0;
      break;
    }
  }
  QDialog::accept();
}
