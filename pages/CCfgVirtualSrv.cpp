/*
 * Edits the port forwards and the DMZ host in a working copy, leaving the record alone until onOK.
 * m_vsList holds the entries and the tree shows one row for each in the same order, so a row's
 * index is also its entry's index; the handlers that add or delete must change both. onInitDialog
 * loads the list and builds the rows, onAdd passes the raw input to the list, which decides what
 * to accept, and onOK writes the list and the DMZ settings back together.
 */
#include "pages/CCfgVirtualSrv.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "pages/AddArrowIcon.h"
#include "pages/CConfigure.h"
#include "pages/CServerPickDlg.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace {
// A refusal from the list names its control by these numbers; onAdd compares focusId with
// kLocalServer, so the rules must use the same values.
constexpr int kDmz = 1052, kDmzIp = 1035, kByName = 1048, kApp = 1042, kByPort = 1049,
              kSingle = 1040, kRange = 1041, kFirstPort = 1029, kLastPort = 1005, kTcp = 1038,
              kUdp = 1039, kLocalServer = 1030, kBrowse = 1022, kAdd = 1031, kList = 1032,
              kDelete = 1033, kDeleteAll = 1034;
// Five digits are enough for the highest port, 65535. This limits length and not value: 99999 can
// still be typed.
constexpr int kPortLimit = 5;
}  // namespace

CCfgVirtualSrv::CCfgVirtualSrv() : ui::PropertyPage("Virtual Server") {}

void CCfgVirtualSrv::createControls() {
  auto* col = new QVBoxLayout(this);

  auto* dmz = new QHBoxLayout;
  dmz->addWidget(ui::makeControl<QCheckBox>(this, kDmz, "DMZ Host "));
  dmz->addWidget(new QLabel("IP Address ", this));
  dmz->addWidget(ui::makeControl<ui::IpAddressCtrl>(this, kDmzIp));
  dmz->addStretch();
  col->addLayout(dmz);

  auto* addBox = new QGroupBox("Add Server", this);
  auto* grid = new QGridLayout(addBox);
  auto* byName = ui::makeControl<QRadioButton>(addBox, kByName, "By Name ");
  auto* byPort = ui::makeControl<QRadioButton>(addBox, kByPort, "By Port Number ");
  // The six radio buttons share one parent, and Qt would by default let only one of them be
  // checked. The three button groups make each pair exclusive on its own.
  auto* how = new QButtonGroup(addBox);
  how->addButton(byName);
  how->addButton(byPort);
  grid->addWidget(byName, 0, 0);
  grid->addWidget(new QLabel("Application Name", addBox), 0, 1);
  grid->addWidget(ui::makeControl<QComboBox>(addBox, kApp), 0, 2, 1, 3);

  auto* single = ui::makeControl<QRadioButton>(addBox, kSingle, "Single ");
  auto* range = ui::makeControl<QRadioButton>(addBox, kRange, "Range");
  auto* count = new QButtonGroup(addBox);
  count->addButton(single);
  count->addButton(range);
  grid->addWidget(byPort, 1, 0);
  grid->addWidget(single, 1, 1);
  grid->addWidget(range, 1, 2);
  grid->addWidget(ui::makeControl<ui::Edit>(addBox, kFirstPort, kPortLimit, ui::Edit::DigitsOnly),
                  2, 1);
  grid->addWidget(new QLabel("To ", addBox), 2, 2);
  grid->addWidget(ui::makeControl<ui::Edit>(addBox, kLastPort, kPortLimit, ui::Edit::DigitsOnly), 2,
                  3);

  auto* tcp = ui::makeControl<QRadioButton>(addBox, kTcp, "TCP");
  auto* udp = ui::makeControl<QRadioButton>(addBox, kUdp, "UDP");
  auto* type = new QButtonGroup(addBox);
  type->addButton(tcp);
  type->addButton(udp);
  grid->addWidget(new QLabel("Port Type ", addBox), 3, 0);
  grid->addWidget(tcp, 3, 1);
  grid->addWidget(udp, 3, 2);

  grid->addWidget(new QLabel("Local Server", addBox), 4, 0);
  grid->addWidget(ui::makeControl<ui::IpAddressCtrl>(addBox, kLocalServer), 4, 1, 1, 2);
  auto* browse = ui::makeControl<QPushButton>(addBox, kBrowse, "Browse...");
  grid->addWidget(browse, 4, 3);
  auto* add = ui::makeControl<QPushButton>(addBox, kAdd, "Add");
  setGroupDefault(addBox, add);  // Enter while adding a server adds it
  grid->addWidget(add, 5, 1, 1, 2);
  col->addWidget(addBox);

  auto* listBox = new QGroupBox("Server List", this);
  auto* listCol = new QHBoxLayout(listBox);
  auto* list = ui::makeControl<QTreeWidget>(listBox, kList);
  list->setRootIsDecorated(false);
  // onDelete takes only the first selected row, which matches single selection.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  // Sorting would move rows away from their entries' positions, and onDelete would then remove the
  // wrong entry.
  list->setSortingEnabled(false);
  list->setColumnCount(3);
  listCol->addWidget(list);
  auto* buttons = new QVBoxLayout;
  auto* del = ui::makeControl<QPushButton>(listBox, kDelete, "Delete");
  auto* delAll = ui::makeControl<QPushButton>(listBox, kDeleteAll, "Delete ALL");
  buttons->addWidget(del);
  buttons->addWidget(delAll);
  buttons->addStretch();
  listCol->addLayout(buttons);
  col->addWidget(listBox);

  // These handlers run on clicked, which setChecked does not emit. onInitDialog therefore sets
  // m_range and m_type and calls onByName itself.
  connect(single, &QRadioButton::clicked, this, &CCfgVirtualSrv::onSingle);
  connect(range, &QRadioButton::clicked, this, &CCfgVirtualSrv::onRange);
  connect(byName, &QRadioButton::clicked, this, &CCfgVirtualSrv::onByName);
  connect(byPort, &QRadioButton::clicked, this, &CCfgVirtualSrv::onByPort);
  connect(tcp, &QRadioButton::clicked, this, [this] { m_type = 0; });
  connect(udp, &QRadioButton::clicked, this, [this] { m_type = 1; });
  connect(control<QCheckBox>(this, kDmz), &QCheckBox::clicked, this, &CCfgVirtualSrv::onDmz);
  connect(add, &QPushButton::clicked, this, &CCfgVirtualSrv::onAdd);
  connect(browse, &QPushButton::clicked, this, &CCfgVirtualSrv::onBrowse);
  connect(del, &QPushButton::clicked, this, &CCfgVirtualSrv::onDelete);
  connect(delAll, &QPushButton::clicked, this, &CCfgVirtualSrv::onDeleteAll);
}

void CCfgVirtualSrv::onInitDialog() {
  const Configuration& cfg = sheetRecord();
  control<ui::IpAddressCtrl>(this, kDmzIp)->setRange(0, 254);
  control<ui::IpAddressCtrl>(this, kLocalServer)->setRange(0, 254);

  auto* add = control<QPushButton>(this, kAdd);
  add->setIcon(addArrowIcon());
  add->setIconSize(QSize(24, 24));
  // The icon takes the place of the caption given in createControls.
  add->setText(QString());

  auto* list = control<QTreeWidget>(this, kList);
  list->setHeaderLabels({"Port#", "Local Server", "Type"});
  list->setColumnWidth(0, 110);
  list->setColumnWidth(1, 110);
  list->setColumnWidth(2, 50);
  list->header()->setStretchLastSection(false);  // "Type" keeps its 50 pixels
  // Reset together with the Single and TCP buttons below, since onAdd reads these members and not
  // the buttons.
  m_range = 0;
  m_type = 0;
  control<QRadioButton>(this, kSingle)->setChecked(true);
  control<QRadioButton>(this, kTcp)->setChecked(true);
  ui::enableControl(this, kLastPort, false);

  // The old rows go before the list is loaded again, so setting up the page twice does not show
  // entries twice.
  list->clear();
  m_vsList.load(cfg);
  for (const VirtualServerEntry& e : m_vsList.entries()) appendRow(e);

  auto* app = control<QComboBox>(this, kApp);
  app->clear();
  // Items go in table order because onAdd sends the combo's index as the application index.
  // Sorting or filtering the combo would pick the wrong application.
  for (const rules::vsApp& a : rules::vsAppTable) app->addItem(QString::fromLatin1(a.name));
  app->setCurrentIndex(0);
  control<QRadioButton>(this, kByName)->setChecked(true);
  onByName();

  const bool dmzOn = testBit(cfg.mgmt_flag, kMgmtBitDmz);
  // The address is filled in even with the DMZ off, so ticking the box brings up the recorded one.
  control<ui::IpAddressCtrl>(this, kDmzIp)->setAddress(getIp(cfg.dmzHost.HostIP));
  control<QCheckBox>(this, kDmz)->setChecked(dmzOn);
  ui::enableControl(this, kDmzIp, dmzOn);
}

// Adds the row at the bottom, so entries must be passed in list order to keep rows and entries
// aligned. rowText supplies the three texts in column order: port, local server, type.
void CCfgVirtualSrv::appendRow(const VirtualServerEntry& e) {
  const auto text = rules::VirtualServerList::rowText(e);
  auto* item = new QTreeWidgetItem(
      {QString::fromLatin1(text[0]), QString::fromLatin1(text[1]), QString::fromLatin1(text[2])});
  control<QTreeWidget>(this, kList)->addTopLevelItem(item);
}

void CCfgVirtualSrv::onSingle() {
  m_range = 0;
  ui::enableControl(this, kLastPort, false);
}

void CCfgVirtualSrv::onRange() {
  m_range = 1;
  ui::enableControl(this, kLastPort, true);
}

// Disables everything that describes a port by hand. m_range and m_type keep their values, so
// going back to By Port Number finds the earlier choices.
void CCfgVirtualSrv::onByName() {
  ui::enableControl(this, kApp, true);
  for (int id : {kSingle, kRange, kFirstPort, kLastPort, kTcp, kUdp})
    ui::enableControl(this, id, false);
}

void CCfgVirtualSrv::onByPort() {
  ui::enableControl(this, kApp, false);
  // The last-port edit follows only the Single/Range clicks.
  for (int id : {kSingle, kRange, kFirstPort, kTcp, kUdp}) ui::enableControl(this, id, true);
}

void CCfgVirtualSrv::onDmz() {
  ui::enableControl(this, kDmzIp, control<QCheckBox>(this, kDmz)->isChecked());
}

// Gathers the input without judging it: the ports go over as text, and both the application index
// and the port fields are sent whichever way is chosen, with byPort telling them apart.
void CCfgVirtualSrv::onAdd() {
  rules::VirtualServerList::AddRequest req;
  req.localServer = control<ui::IpAddressCtrl>(this, kLocalServer)->address();
  req.byPort = control<QRadioButton>(this, kByPort)->isChecked();
  req.appIndex = control<QComboBox>(this, kApp)->currentIndex();
  req.range = m_range == 1;
  req.firstPort = control<ui::Edit>(this, kFirstPort)->text().toStdString();
  req.lastPort = control<ui::Edit>(this, kLastPort)->text().toStdString();
  req.type = m_type;

  const std::size_t before = m_vsList.size();
  // SheetLanIP is the LAN address accepted on the Local Port page, so a change made there counts
  // here before it has been saved to the record.
  const auto out = m_vsList.add(req, SheetLanIP);
  // Shows whatever the call appended, be it none, one or several entries: growing from 3 to 5 adds
  // rows for indexes 3 and 4. This relies on add putting new entries at the end.
  for (std::size_t i = before; i < m_vsList.size(); ++i) appendRow(m_vsList.entries()[i]);
  if (out.clearPorts) {
    control<ui::Edit>(this, kFirstPort)->clear();
    control<ui::Edit>(this, kLastPort)->clear();
  }
  // Handled apart from the new rows and the clearing of the ports, so one call may report any mix
  // of the three.
  if (out.refusal) {
    plat::messageBox(nullptr, out.refusal->text, out.refusal->caption, out.refusal->icon);
    if (out.refusal->focusId == kLocalServer)
      control<ui::IpAddressCtrl>(this, kLocalServer)->focusField(0);
  }
}

void CCfgVirtualSrv::onBrowse() {
  CServerPickDlg dlg;
  // An accepted dialog with address 0 counts as no choice and leaves the typed address as it is.
  if (dlg.exec() == QDialog::Accepted && dlg.resultAddress() != 0)
    control<ui::IpAddressCtrl>(this, kLocalServer)->setAddress(dlg.resultAddress());
}

void CCfgVirtualSrv::onDelete() {
  if (m_vsList.size() == 0) return;
  auto* list = control<QTreeWidget>(this, kList);
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return;
  const int index = list->indexOfTopLevelItem(selected.first());
  // The row goes only if the list removed its entry, which keeps the two aligned. takeTopLevelItem
  // hands the item to the caller, so it must be deleted here.
  if (m_vsList.remove(index)) delete list->takeTopLevelItem(index);
  // The list would select the next entry; a second click would then remove it too.
  list->clearSelection();
  list->setCurrentItem(nullptr);
}

void CCfgVirtualSrv::onDeleteAll() {
  // Clears the entries and the rows together; the record still holds its servers until onOK.
  m_vsList.clear();
  control<QTreeWidget>(this, kList)->clear();
}

void CCfgVirtualSrv::onOK() {
  // The DMZ address is passed along even when the box is unticked, so writeBack receives both the
  // switch and the address.
  m_vsList.writeBack(sheetRecord(), control<QCheckBox>(this, kDmz)->isChecked(),
                     control<ui::IpAddressCtrl>(this, kDmzIp)->address());
}
