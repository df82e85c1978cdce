/*
 * Fetches the LAN users of the selected gateway page by page and shows them with their remaining
 * lease time. A fetch resets the paging state and starts the exchange; replies fill the library's
 * browse list, while the page timer drives the retries. WM_DATA_READY then rebuilds the view from
 * that list. The browse list and expectUsrNdx are shared by the whole process, so they are reset
 * before each fetch and the list is emptied again on closing.
 */
#include "monitors/CUserListDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "core/exchange/RxBuf.h"
#include "core/monitors/LeaseText.h"
#include "platform/Dispatcher.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Accessible.h"
#include "widgets/Controls.h"
#include "widgets/ListParts.h"

namespace {

constexpr int kRefresh = 3, kCancel = 2, kUsers = 1014, kSummary = 1123;

}  // namespace

int runUserListDialog() {
  CUserListDlg dlg;
  return dlg.exec();
}

CUserListDlg::CUserListDlg(QWidget* parent) : QDialog(parent) {
  ui::setControlId(this, 177);
  setWindowTitle("USER LIST");
  auto* col = new QVBoxLayout(this);

  auto* group = new QGroupBox("User List", this);
  auto* groupLayout = new QVBoxLayout(group);
  m_list = ui::makeFixedColumnList(group, kUsers);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  groupLayout->addWidget(m_list);
  col->addWidget(group);

  m_summary = ui::addSummaryAndRefreshCancel(this, col, kSummary, kRefresh, kCancel,
                                             [this] { startFetch(); });
  resize(420, 300);
  ui::nameControls(this);
}

CUserListDlg::~CUserListDlg() { onDestroy(); }

void CUserListDlg::done(int result) {
  onDestroy();
  QDialog::done(result);
}

// Runs from done() and again from the destructor, so each step must bear repeating;
// Remove_usrBrowseList on an empty list only resets its counters.
void CUserListDlg::onDestroy() {
  plat::killTimer(this, TIMER_USER_PAGE);
  Remove_usrBrowseList();
  m_exchange.close();
}

void CUserListDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_initialised) {
    m_initialised = true;
    onInitDialog();
  }
}

void CUserListDlg::onInitDialog() {
  m_list->setColumnCount(4);
  m_list->setHeaderLabels({"Host Name", "IP Address", "Node Address", "Remainder Time"});
  const int widths[4] = {70, 90, 120, 90};
  for (int c = 0; c < 4; ++c) {
    m_list->setColumnWidth(c, widths[c]);
    m_list->headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
  }
  m_exchange.open();
  startFetch();
}

// unpackUserPageLocked drops a page whose first index differs from expectUsrNdx: left at 32 by an
// earlier fetch, it would reject the page starting at 0. Emptying the browse list also restores
// the full USER_LIST_LIMIT room and clears the incomplete mark.
void CUserListDlg::startFetch() {
  expectUsrNdx = 0;
  Remove_usrBrowseList();
  m_list->clear();
  m_exchange.startUserPaging();
}

plat::LRESULT CUserListDlg::windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  switch (msg) {
    case WM_SETUP_SOCKET:
      m_exchange.onNotification(wParam, lParam);
      break;
    case plat::WM_TIMER:
      onTimer(static_cast<plat::UINT>(wParam));
      break;
    case WM_DATA_READY:
      fillList();
      break;
    default:
      break;
  }
  return 0;
}

void CUserListDlg::onTimer(plat::UINT id) {
  if (id != TIMER_USER_PAGE) {
    plat::killTimer(this, id);
    return;
  }
  // Any result other than Resent ends the waiting: with no user filed the dialog says so and
  // closes with result 1, otherwise the pages that did arrive are shown.
  if (m_exchange.userPageTick() == exchange::PageTick::Resent) return;
  if (usrBrowseList_IsEmpty()) {
    plat::messageBox(this, "No Users", "User List", plat::Icon::Information);
    done(1);
    return;
  }
  plat::postMessage(this, WM_DATA_READY, 0, 0);
}

void CUserListDlg::fillList() {
  // A page that arrives after the retries were spent restarts the paging and the list is filled
  // again: show the browse list once, not twice.
  m_list->clear();
  if (usrBrowseList_IsEmpty()) {
    m_summary->setText("Total 0 User");
    return;
  }
  // Read once, so that all rows and the summary measure leases against the same moment.
  const rules::LeaseClock now = exchange::leaseClock();
  int users = 0;
  int inactive = 0;
  POSITION pos = usrBrowseList_HEAD();
  while (pos) {
    // This advances pos before returning, so pos is already null while the last entry is handled.
    // The entry stays owned by the browse list; the row keeps only texts made from it.
    const usrlist* u = usrBrowseList_Next(&pos);
    if (!u) break;
    const rules::LeaseState lease =
        rules::leaseState(u->state, u->ipAddr, u->valid, u->leaseEnd, now);
    // The two counts are independent, and an entry gets its row whether or not it adds to either.
    if (lease.user) ++users;
    if (lease.inactive) ++inactive;
    const QString name =
        QString::fromLatin1(u->hostName, static_cast<int>(strnlen(u->hostName, 16)));
    auto* item = new QTreeWidgetItem({name, QString::fromStdString(rules::userIpText(u->ipAddr)),
                                      QString::fromStdString(rules::userMacText(u->macAddr)),
                                      QString::fromStdString(lease.text)});
    m_list->addTopLevelItem(item);
  }
  m_summary->setText(QString::fromStdString(rules::userSummary(users, inactive, now)));
  if (m_list->topLevelItemCount() > 0)
    m_list->scrollToItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
}
