#pragma once
// The password gate in front of the commands that fetch a gateway's configuration.
#include <QDialog>
#include <string>

struct device_info;

// The password the gateway announced: at most 6 characters, cut at the first zero byte.
std::string storedPassword(const device_info& dev);

class CLoginDlg : public QDialog {
  Q_OBJECT
 public:
  // For the gateway that g_selectedIndex selects.
  explicit CLoginDlg(QWidget* parent = nullptr);
  // For `device` (null: no gateway, any text is accepted).
  CLoginDlg(const device_info* device, QWidget* parent);
  // OK: ends with Accepted when the typed text matches the gateway's password (or it has none);
  // otherwise says so and stays open.
  void accept() override;

 private:
  const device_info* m_device;
};

// Nonzero when access to `device` is granted: no gateway, no stored password, or the login
// dialog ended with OK.
int PromptLogin(const device_info* device);
// The same for the gateway that g_selectedIndex selects.
int PromptLogin();
