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
  explicit CLoginDlg(QWidget* parent = nullptr);
  // OK: ends with Accepted when the typed text matches the selected gateway's password (or it
  // has none); otherwise says so and stays open.
  void accept() override;
};

// Nonzero when access is granted: no selected gateway, no stored password, or the login dialog
// ended with OK. Uses g_selectedIndex.
int PromptLogin();
