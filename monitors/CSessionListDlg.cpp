/*
 * Shows the NAT sessions of the selected gateway in a seven-column list with a summary line below.
 * Opening the dialog or pressing Refresh broadcasts one request per table kind. Socket
 * notifications pass through windowProc to the exchange, and a table then comes back as
 * WM_SESSION_TABLE, whose rows are appended. Rows and counters build up over the datagrams of a
 * round, so a refresh resets both together.
 */
#include "monitors/CSessionListDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "core/exchange/RxBuf.h"
#include "platform/Socket.h"
#include "platform/Ui.h"
#include "widgets/Accessible.h"
#include "widgets/Controls.h"
#include "widgets/ListParts.h"

namespace {

constexpr int kRefresh = 3, kCancel = 2, kSessions = 1014, kSummary = 1123;
// The 12-byte setup header, the table kind in byte 12 and three zero bytes.
constexpr std::size_t kSessionRequestSize = 16;

}  // namespace

int runSessionListDialog() {
  CSessionListDlg dlg;
  return dlg.exec();
}

CSessionListDlg::CSessionListDlg(QWidget* parent) : QDialog(parent) {
  ui::setControlId(this, 196);
  setWindowTitle("Sessions List");
  auto* col = new QVBoxLayout(this);

  m_list = ui::makeFixedColumnList(this, kSessions);
  col->addWidget(m_list);

  m_summary = ui::addSummaryAndRefreshCancel(this, col, kSummary, kRefresh, kCancel,
                                             [this] { onRefresh(); });
  resize(520, 320);
  if (QWidget* list = control<QWidget>(this, kSessions)) list->setAccessibleName(windowTitle());
  ui::nameControls(this);
}

CSessionListDlg::~CSessionListDlg() { m_exchange.close(); }

// QDialog's accept() and reject() both end here, so the socket closes whichever way the dialog is
// dismissed.
void CSessionListDlg::done(int result) {
  m_exchange.close();
  QDialog::done(result);
}

// Qt can deliver a show event more than once; the flag keeps the columns, the socket and the first
// requests to a single setup.
void CSessionListDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_initialised) {
    m_initialised = true;
    onInitDialog();
  }
}

void CSessionListDlg::onInitDialog() {
  std::memset(m_table, 0, sizeof m_table);
  exchange::clearRxBuf();
  m_list->setColumnCount(7);
  m_list->setHeaderLabels(
      {"T/U", "IP Client", "Port Client", "Port Fake", "IP Remote", "Port Remote", "Idle"});
  const int widths[7] = {30, 90, 65, 60, 90, 65, 60};
  for (int c = 0; c < 7; ++c) {
    m_list->setColumnWidth(c, widths[c]);
    m_list->headerItem()->setTextAlignment(c, Qt::AlignLeft | Qt::AlignVCenter);
  }
  m_exchange.open();
  requestTables();
}

void CSessionListDlg::onRefresh() {
  m_list->clear();
  m_counters = {};
  requestTables();
}

// Set_Header with flag 1 writes the LAN MAC from ThisDevice_mem: the datagram is broadcast, but
// its header names one gateway. It leaves the command byte alone, so that is filled in here.
void CSessionListDlg::requestTables() {
  for (std::uint8_t kind : {std::uint8_t{1}, std::uint8_t{0}}) {
    std::uint8_t request[kSessionRequestSize] = {};
    Set_Header(reinterpret_cast<Setup_Header*>(request), 1);
    request[offsetof(Setup_Header, command)] = CMD_SESSION_LIST;
    request[offsetof(Setup_Header, reserved)] = 0;
    request[12] = kind;
    m_exchange.send(request, static_cast<int>(sizeof request), plat::net::ADDR_BROADCAST);
  }
}

plat::LRESULT CSessionListDlg::windowProc(plat::UINT msg, plat::WPARAM wParam,
                                          plat::LPARAM lParam) {
  switch (msg) {
    case WM_SETUP_SOCKET:
      m_exchange.onNotification(wParam, lParam);
      break;
    case WM_SESSION_TABLE:
      appendTable(wParam, lParam);
      break;
    default:
      break;
  }
  return 0;
}

void CSessionListDlg::appendTable(plat::WPARAM kind, plat::LPARAM l) {
  // The table is read from a copy: the next reply overwrites the shared buffer. (The dispatcher
  // delivers this message before it reports the next datagram on the socket.)
  exchange::copySessionTable(m_table, sizeof m_table);
  // Every table datagram adds rows: the list never holds more than the gateway's maxima of
  // both kinds, so a peer that keeps sending tables cannot grow it without end.
  const int entries = m_table[2] | (m_table[3] << 8);
  // The count is little-endian: bytes 2C 01 give 300. The check covers the whole datagram before
  // any row or counter changes, so a table that would pass the limit adds nothing. A count of 0
  // goes on and still refreshes the summary.
  if (entries > 0 &&
      m_list->topLevelItemCount() + entries > rules::SESSION_TCP_MAX + rules::SESSION_UDP_MAX) {
    m_summary->setText("Receive Wrong package");
    return;
  }
  const rules::SessionAppend added =
      rules::appendSessionTable(m_table, static_cast<long>(kind), static_cast<long>(l), m_counters);
  for (const rules::SessionRow& r : added.rows) {
    QStringList texts;
    for (const std::string& t : r) texts << QString::fromStdString(t);
    m_list->addTopLevelItem(new QTreeWidgetItem(texts));
  }
  m_summary->setText(QString::fromStdString(added.summary));
  // A table without rows leaves the scroll position where the user put it.
  if (!added.rows.empty() && m_list->topLevelItemCount() > 0)
    m_list->scrollToItem(m_list->topLevelItem(m_list->topLevelItemCount() - 1));
}
