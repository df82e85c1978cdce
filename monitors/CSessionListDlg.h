#pragma once
// Sessions List: the NAT sessions of the gateway in ThisDevice_mem. The dialog asks for the TCP
// and the UDP table (CMD_SESSION_LIST) over a setup socket of its own when it opens and on
// Refresh; the library delivers each table datagram as WM_SESSION_TABLE with the table in
// Glb_RxBuf, and the dialog appends it to its list and counters.
#include <QDialog>
#include <cstdint>

#include "core/exchange/SetupExchange.h"
#include "core/monitors/SessionTable.h"
#include "link/Vornet_lib.h"
#include "platform/Types.h"
#include "platform/Window.h"

class QLineEdit;
class QTreeWidget;

// Runs the Sessions List dialog modally, without a parent, for the gateway whose device_info
// the caller has copied into ThisDevice_mem. Returns the dialog's result (0 after Cancel).
int runSessionListDialog();

class CSessionListDlg : public QDialog, public plat::Window {
  Q_OBJECT
 public:
  explicit CSessionListDlg(QWidget* parent = nullptr);
  // Closes the socket (also done when the dialog closes).
  ~CSessionListDlg() override;

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;
  void done(int result) override;

  plat::SOCKET socket() const { return m_exchange.socket(); }
  const rules::SessionCounters& counters() const { return m_counters; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onInitDialog();
  // Empties the list, restarts the counters and asks for both tables again.
  void onRefresh();
  // CMD_SESSION_LIST for TCP (kind 1), then for UDP (kind 0), to the selected gateway.
  void requestTables();
  void appendTable(plat::WPARAM kind, plat::LPARAM l);

  QTreeWidget* m_list = nullptr;
  QLineEdit* m_summary = nullptr;
  exchange::SetupExchange m_exchange{this};
  rules::SessionCounters m_counters;
  std::uint8_t m_table[rules::SESSION_TABLE_BUFFER] = {};
  bool m_initialised = false;
};
