#include "app/CAboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/Icons.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("100");
  setWindowTitle("Vornet");
  QFont font("Times New Roman");
  font.setPointSize(10);
  setFont(font);

  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(paintGatewayPixmap(32));
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  // The resource's own texts; onInitDialog replaces them.
  auto* version = new QLabel("Version 5.6.2", this);
  version->setObjectName("1070");
  auto* product = new QLabel("Broadband IP Gateway + Fast EtherSwitch", this);
  product->setObjectName("1137");
  grid->addWidget(version, 0, 1);
  grid->addWidget(product, 1, 1);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  grid->addWidget(ok, 0, 2, Qt::AlignTop);

  onInitDialog();
}

void CAboutDlg::onInitDialog() {
  findChild<QLabel*>("1070")->setText("Version 5.20");
  findChild<QLabel*>("1137")->setText("Norvik GX-410");
  if (auto* ok = findChild<QPushButton*>("1")) ok->setFocus();
}
