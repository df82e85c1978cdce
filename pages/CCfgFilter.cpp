/*
 * Edits packet filter rules for adapter addresses, IP addresses and ports in m_filterList, with a
 * list widget that mirrors it row by row. Each Add handler gathers its group's controls into a
 * request and lets m_filterList accept or refuse it; a refusal goes to refuse(), an accepted rule
 * is appended to the widget. Row numbers in the widget are used as rule indexes, so both must
 * change together. The sheet's record is read in onInitDialog and written only in onOK.
 */
#include "pages/CCfgFilter.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "pages/AddArrowIcon.h"
#include "pages/CConfigure.h"
#include "platform/Ui.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace {
// The six address edits are numbered upwards from kMacFirst, 1005 to 1010, and are reached as
// kMacFirst + k.
constexpr int kMacFilter = 1043, kMacForward = 1044, kMacFirst = 1005, kMacAdd = 1042;
// Five dashes stand between the six edits, numbered 1131 to 1135.
constexpr int kDashFirst = 1131;
constexpr int kIpFilter = 1045, kIpForward = 1046, kIpSingle = 1049, kIpRange = 1050,
              kIpFirst = 1047, kIpLast = 1048, kLocal = 1051, kRemote = 1052, kIpAdd = 1053;
constexpr int kPortFilter = 1056, kPortForward = 1057, kPortSingle = 1054, kPortRange = 1055,
              kPortFirst = 1058, kPortLast = 1059, kTcp = 1060, kUdp = 1061, kPortAdd = 1062;
constexpr int kList = 1063, kDelete = 1064, kDeleteAll = 1065;

// A pair of radios in a group of their own; the first one's id is returned checked or not.
QHBoxLayout* radioPair(QWidget* parent, int firstId, const char* first, int secondId,
                       const char* second) {
  auto* row = new QHBoxLayout;
  auto* a = ui::makeControl<QRadioButton>(parent, firstId, first);
  auto* b = ui::makeControl<QRadioButton>(parent, secondId, second);
  // Radios with the same parent exclude one another by default. The IP and port boxes hold several
  // pairs each, so without a group per pair, choosing "Range" would clear "Filter".
  auto* group = new QButtonGroup(parent);
  group->addButton(a);
  group->addButton(b);
  row->addWidget(a);
  row->addWidget(b);
  return row;
}
}  // namespace

CCfgFilter::CCfgFilter() : ui::PropertyPage("Packet Filter") {}

void CCfgFilter::createControls() {
  auto* col = new QVBoxLayout(this);

  auto* macBox = new QGroupBox("[ Network Adapter Address Filter ]", this);
  auto* macCol = new QVBoxLayout(macBox);
  macCol->addLayout(radioPair(macBox, kMacFilter, "Filter", kMacForward, "Forward"));
  auto* macRow = new QHBoxLayout;
  macRow->addWidget(new QLabel("Adapter Address ", macBox));
  for (int k = 0; k < 6; ++k) {
    auto* e = ui::makeControl<ui::Edit>(macBox, kMacFirst + k, 2, ui::Edit::UpperCase);
    e->setMaximumWidth(36);
    macRow->addWidget(e);
    if (k < 5) macRow->addWidget(ui::makeControl<QLabel>(macBox, kDashFirst + k, "-"));
  }
  macRow->addWidget(ui::makeControl<QPushButton>(macBox, kMacAdd, "Add"));
  macCol->addLayout(macRow);
  col->addWidget(macBox);

  auto* ipBox = new QGroupBox("[ IP Address Filter ]", this);
  auto* ipGrid = new QGridLayout(ipBox);
  ipGrid->addLayout(radioPair(ipBox, kIpFilter, "Filter", kIpForward, "Forward"), 0, 0);
  ipGrid->addLayout(radioPair(ipBox, kIpSingle, "Single", kIpRange, "Range"), 1, 0);
  ipGrid->addWidget(ui::makeControl<ui::IpAddressCtrl>(ipBox, kIpFirst), 2, 0);
  ipGrid->addWidget(new QLabel("To", ipBox), 2, 1);
  ipGrid->addWidget(ui::makeControl<ui::IpAddressCtrl>(ipBox, kIpLast), 2, 2);
  auto* dir = new QHBoxLayout;
  dir->addWidget(new QLabel("Direction ", ipBox));
  dir->addLayout(radioPair(ipBox, kLocal, "From Local IP", kRemote, "To Remote IP"));
  ipGrid->addLayout(dir, 3, 0, 1, 2);
  ipGrid->addWidget(ui::makeControl<QPushButton>(ipBox, kIpAdd, "Add"), 3, 2);
  col->addWidget(ipBox);

  auto* portBox = new QGroupBox("[ TCP/UDP Port Filter ]", this);
  auto* portGrid = new QGridLayout(portBox);
  portGrid->addLayout(radioPair(portBox, kPortFilter, "Filter", kPortForward, "Forward"), 0, 0);
  portGrid->addLayout(radioPair(portBox, kPortSingle, "Single", kPortRange, "Range"), 1, 0);
  portGrid->addWidget(ui::makeControl<ui::Edit>(portBox, kPortFirst, 5, ui::Edit::DigitsOnly), 2,
                      0);
  portGrid->addWidget(new QLabel("To", portBox), 2, 1);
  portGrid->addWidget(ui::makeControl<ui::Edit>(portBox, kPortLast, 5, ui::Edit::DigitsOnly), 2, 2);
  auto* type = new QHBoxLayout;
  type->addWidget(new QLabel("Port Type ", portBox));
  type->addLayout(radioPair(portBox, kTcp, "TCP", kUdp, "UDP"));
  portGrid->addLayout(type, 3, 0, 1, 2);
  portGrid->addWidget(ui::makeControl<QPushButton>(portBox, kPortAdd, "Add"), 3, 2);
  col->addWidget(portBox);

  auto* listBox = new QGroupBox("Filter List", this);
  auto* listRow = new QHBoxLayout(listBox);
  auto* list = ui::makeControl<QListWidget>(listBox, kList);
  // onDelete acts on one selected row only.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  listRow->addWidget(list);
  auto* buttons = new QVBoxLayout;
  auto* del = ui::makeControl<QPushButton>(listBox, kDelete, "Delete");
  auto* delAll = ui::makeControl<QPushButton>(listBox, kDeleteAll, "Delete ALL");
  buttons->addWidget(del);
  buttons->addWidget(delAll);
  buttons->addStretch();
  listRow->addLayout(buttons);
  col->addWidget(listBox);

  // The dashes' font and the Add buttons' icons belong to the layout: the sheet measures the
  // page from these controls before it is ever shown.
  m_dashFont = QFont("Times New Roman");
  m_dashFont.setStyleHint(QFont::Serif, QFont::PreferQuality);
  m_dashFont.setPixelSize(24);
  m_dashFont.setBold(true);
  // Looks the dashes up by number, so it has to follow the loop that creates them.
  for (int k = 0; k < 5; ++k) control<QLabel>(this, kDashFirst + k)->setFont(m_dashFont);
  for (int id : {kMacAdd, kIpAdd, kPortAdd}) {
    auto* b = control<QPushButton>(this, id);
    b->setIcon(addArrowIcon());
    b->setIconSize(QSize(24, 24));
    // The arrow replaces the caption given at creation.
    b->setText(QString());
  }

  // Each group's Add is its default button: Enter in a group adds that group's rule.
  setGroupDefault(macBox, control<QPushButton>(this, kMacAdd));
  setGroupDefault(ipBox, control<QPushButton>(this, kIpAdd));
  setGroupDefault(portBox, control<QPushButton>(this, kPortAdd));
  connect(control<QPushButton>(this, kMacAdd), &QPushButton::clicked, this, &CCfgFilter::onAddMac);
  connect(control<QPushButton>(this, kIpAdd), &QPushButton::clicked, this, &CCfgFilter::onAddIp);
  connect(control<QPushButton>(this, kPortAdd), &QPushButton::clicked, this,
          &CCfgFilter::onAddPort);
  connect(del, &QPushButton::clicked, this, &CCfgFilter::onDelete);
  connect(delAll, &QPushButton::clicked, this, &CCfgFilter::onDeleteAll);
  // Only a range has a second address, so "Single" disables that field. These handlers run on user
  // clicks, not on setChecked, which is why onInitDialog sets the starting state of the fields
  // itself.
  connect(control<QRadioButton>(this, kIpSingle), &QRadioButton::clicked, this,
          [this] { ui::enableControl(this, kIpLast, false); });
  connect(control<QRadioButton>(this, kIpRange), &QRadioButton::clicked, this,
          [this] { ui::enableControl(this, kIpLast, true); });
  connect(control<QRadioButton>(this, kPortSingle), &QRadioButton::clicked, this,
          [this] { ui::enableControl(this, kPortLast, false); });
  connect(control<QRadioButton>(this, kPortRange), &QRadioButton::clicked, this,
          [this] { ui::enableControl(this, kPortLast, true); });
}

// Loads the rules from the record and puts the entry controls into their starting state: the first
// button of each pair checked and, to match "Single", both end-of-range fields disabled.
void CCfgFilter::onInitDialog() {
  control<ui::IpAddressCtrl>(this, kIpFirst)->setRange(0, 254);
  control<ui::IpAddressCtrl>(this, kIpLast)->setRange(0, 254);

  ui::enableControl(this, kPortLast, false);
  ui::enableControl(this, kIpLast, false);

  // Emptied first, so that running this again does not list the rules twice.
  control<QListWidget>(this, kList)->clear();
  m_filterList.load(sheetRecord());
  for (const std::string& row : m_filterList.rows())
    control<QListWidget>(this, kList)->addItem(QString::fromLatin1(row));

  // One button from each of the seven pairs; its partner is cleared by the pair's button group.
  for (int id : {kMacFilter, kIpFilter, kPortFilter, kIpSingle, kLocal, kPortSingle, kTcp})
    control<QRadioButton>(this, id)->setChecked(true);
}

// Only the first button is consulted, so a pair with neither checked would also give 1. The
// const_cast is there because the lookup is given a non-const page.
int CCfgFilter::radio(int firstId) const {
  return control<QRadioButton>(const_cast<CCfgFilter*>(this), firstId)->isChecked() ? 0 : 1;
}

// Handles both kinds of field. An edit is selected before the message, when the refusal asks for
// it, while an address field gets the focus after the message. A focusId of 0 names no control:
// target is then null, both casts give null and only the message appears.
void CCfgFilter::refuse(const rules::Refusal& r) {
  QWidget* target = r.focusId ? control<QWidget>(this, r.focusId) : nullptr;
  if (auto* edit = qobject_cast<ui::Edit*>(target); edit && r.selectAll) edit->selectAndFocus();
  plat::messageBox(nullptr, r.text, r.caption, r.icon);
  if (auto* ip = qobject_cast<ui::IpAddressCtrl*>(target)) ip->focusField(0);
}

// Shows the rule just added, which must be the last of rows(). Call it only after a successful
// add: on an empty list back() would be undefined.
void CCfgFilter::appendLastRow() {
  control<QListWidget>(this, kList)->addItem(QString::fromLatin1(m_filterList.rows().back()));
}

// A refused request returns before the fields are cleared, so the operator can correct the typed
// address. Only an accepted one empties the fields and adds a row.
void CCfgFilter::onAddMac() {
  rules::FilterList::MacRequest req;
  for (int k = 0; k < 6; ++k)
    req.fields[static_cast<std::size_t>(k)] =
        control<ui::Edit>(this, kMacFirst + k)->text().toStdString();
  req.mode = radio(kMacFilter);
  if (auto r = m_filterList.addMac(req)) return refuse(*r);
  for (int k = 0; k < 6; ++k) control<ui::Edit>(this, kMacFirst + k)->clear();
  appendLastRow();
}

// Both addresses are always sent, and req.range tells whether the second counts. With "Range" and
// "To Remote IP" checked, radio() gives 1 for both pairs, so range and remote are true. SheetLanIP
// goes along for the check.
void CCfgFilter::onAddIp() {
  rules::FilterList::IpRequest req;
  req.first = control<ui::IpAddressCtrl>(this, kIpFirst)->address();
  req.last = control<ui::IpAddressCtrl>(this, kIpLast)->address();
  req.range = radio(kIpSingle) == 1;
  req.remote = radio(kLocal) == 1;
  req.mode = radio(kIpFilter);
  if (auto r = m_filterList.addIp(req, SheetLanIP)) return refuse(*r);
  control<ui::IpAddressCtrl>(this, kIpFirst)->clear();
  control<ui::IpAddressCtrl>(this, kIpLast)->clear();
  appendLastRow();
}

// The port numbers travel as typed text, leaving parsing to addPort. As with addresses, the fields
// are cleared only after the rule has been accepted.
void CCfgFilter::onAddPort() {
  rules::FilterList::PortRequest req;
  req.first = control<ui::Edit>(this, kPortFirst)->text().toStdString();
  req.last = control<ui::Edit>(this, kPortLast)->text().toStdString();
  req.range = radio(kPortSingle) == 1;
  req.udp = radio(kTcp) == 1;
  req.mode = radio(kPortFilter);
  if (auto r = m_filterList.addPort(req)) return refuse(*r);
  control<ui::Edit>(this, kPortFirst)->clear();
  control<ui::Edit>(this, kPortLast)->clear();
  appendLastRow();
}

void CCfgFilter::onDelete() {
  // With no rules or no selected row there is nothing to delete, and selected.first() below needs
  // a non-empty list.
  if (m_filterList.size() == 0) return;
  auto* list = control<QListWidget>(this, kList);
  const QList<QListWidgetItem*> selected = list->selectedItems();
  if (selected.isEmpty()) return;
  const int index = list->row(selected.first());
  // The rule goes first and the row only if that succeeded, which keeps the two lists aligned.
  // takeItem hands the item to the caller, so it has to be deleted here.
  if (m_filterList.remove(index)) delete list->takeItem(index);
  // The list would select the next entry; a second click would then remove it too.
  list->clearSelection();
  list->setCurrentItem(nullptr);
}

// Clears the widget and the working rules together; the record keeps its rules until onOK.
void CCfgFilter::onDeleteAll() {
  control<QListWidget>(this, kList)->clear();
  m_filterList.clear();
}

void CCfgFilter::onOK() { m_filterList.writeBack(sheetRecord()); }
