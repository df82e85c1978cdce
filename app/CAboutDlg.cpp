/*
 * Builds a fixed-size box with an icon, two labels and an OK button, tagging controls with ids by
 * which onInitDialog then finds them to set the final texts.
 */
#include "app/CAboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/Icons.h"
#include "widgets/Controls.h"
#include "widgets/DialogUnits.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  ui::setControlId(this, 100);
  setWindowTitle("Vornet");
  // This font also converts the dialog units below, so changing it resizes the box.
  QFont font("Times New Roman");
  font.setPointSize(10);
  setFont(font);

  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(paintGatewayPixmap(32));
  // Spans rows 0 and 1, so the icon stands beside both labels.
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  // The resource's own texts; onInitDialog replaces them.
  auto* version = new QLabel("Version 5.6.2", this);
  ui::setControlId(version, 1070);
  auto* product = new QLabel("Broadband IP Gateway + Fast EtherSwitch", this);
  ui::setControlId(product, 1137);
  grid->addWidget(version, 0, 1);
  grid->addWidget(product, 1, 1);
  auto* ok = new QPushButton("OK", this);
  ui::setControlId(ok, 1);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  grid->addWidget(ok, 0, 2, Qt::AlignTop);
  // 235 x 55 dialog units of the box's font, not resizable.
  setFixedSize(ui::dialogUnitsToPixels(font, 235, 55));

  // Comes last because it looks up controls by the ids given above.
  onInitDialog();
}

void CAboutDlg::onInitDialog() {
  control<QLabel>(this, 1070)->setText("Version 5.20");
  control<QLabel>(this, 1137)->setText("Norvik GX-410");
  if (auto* ok = control<QPushButton>(this, 1)) ok->setFocus();
}
