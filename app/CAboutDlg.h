#pragma once
// The About box: title "Vornet", the product's version and name.
#include <QDialog>

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
  // Sets the texts shown when the box opens (control 1070 the version, 1137 the product).
  void onInitDialog();
};
