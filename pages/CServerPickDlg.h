#pragma once
// "Select the internal server": asks the selected gateway for its LAN users over a setup socket
// of its own, lets the library page through them and returns the address the operator selects.
#include <QDialog>
#include <cstdint>

#include "core/exchange/SetupExchange.h"
#include "platform/Types.h"
#include "platform/Window.h"

class QPushButton;
class QTreeWidget;

class CServerPickDlg : public QDialog, public plat::Window {
  Q_OBJECT
 public:
  explicit CServerPickDlg(QWidget* parent = nullptr);
  // Empties the user browse list and closes the socket.
  ~CServerPickDlg() override;

  // The chosen user's address in host order, 0 when none; valid after Select.
  std::uint32_t resultAddress() const { return m_result; }
  plat::SOCKET socket() const { return m_exchange.socket(); }

  plat::LRESULT windowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  void accept() override;  // "Select"

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void onInitDialog();
  void onTimer();
  void fillList();

  QTreeWidget* m_list = nullptr;
  QPushButton* m_select = nullptr;
  std::uint32_t m_result = 0;
  exchange::SetupExchange m_exchange{this};
  bool m_initialised = false;
};
