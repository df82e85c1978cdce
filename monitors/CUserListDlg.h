#pragma once
// USER LIST: the LAN users of the gateway in ThisDevice_mem, fetched page by page over a setup
// socket of the dialog's own (the library pages, the dialog's timer 1129 re-sends), listed with
// their lease state and a summary line.
#include <QDialog>
#include <cstdint>

#include "core/exchange/SetupExchange.h"
#include "link/Vornet_lib.h"
#include "platform/Types.h"
#include "platform/Window.h"

class QLineEdit;
class QTreeWidget;

// Runs the USER LIST dialog modally, without a parent, for the gateway whose device_info the
// caller has copied into ThisDevice_mem. Returns the dialog's result: 1 when it closed itself
// after "No Users", 0 when the operator cancelled.
int runUserListDialog();

class CUserListDlg : public QDialog, public plat::Window {
  Q_OBJECT
 public:
  explicit CUserListDlg(QWidget* parent = nullptr);
  // Empties the user browse list and closes the socket (also done when the dialog closes).
  ~CUserListDlg() override;

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  // Closing: the browse list is emptied and the socket closed at once.
  void done(int result) override;

  plat::SOCKET socket() const { return m_exchange.socket(); }
  // Re-sends left for the awaited page (shared with the library's reply handling).
  std::int32_t retriesLeft() const { return m_exchange.state(exchange::CmdSlot::UserPage); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onInitDialog();
  // From index 0 with an empty list (opening and Refresh).
  void startFetch();
  void onTimer(plat::UINT id);
  void fillList();
  void onDestroy();

  QTreeWidget* m_list = nullptr;
  QLineEdit* m_summary = nullptr;
  exchange::SetupExchange m_exchange{this};
  bool m_initialised = false;
};
