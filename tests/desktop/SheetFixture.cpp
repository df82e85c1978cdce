/*
 * Fills the global configuration record with one known gateway, enters it as the sole and selected
 * device, and opens the sheet on it. The helpers look controls up by id on the page in front, so a
 * test calls showPage before it types or presses keys. The record and the device list outlive a
 * test, so SetUp rebuilds both, and TearDown destroys the sheet before it empties the list.
 */
#include "tests/desktop/SheetFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <cstring>

#include "link/Vornet_lib.h"
#include "pages/Selection.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"
#include "widgets/PropertySheet.h"

namespace desktop {

void SheetTest::SetUp() {
  // The buffer keeps the previous test's bytes, so it is zeroed before the fields are filled.
  std::memset(devCfg_mem, 0, kConfigurationSize);
  Configuration& c = sheetRecord();
  const std::uint8_t wan[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  const std::uint8_t lan[6] = {0x00, 0x50, 0xBA, 0x12, 0x34, 0x56};
  std::memcpy(c.protected_info.WAN_node_addr, wan, 6);
  std::memcpy(c.protected_info.LAN_node_addr, lan, 6);
  setText(c.sys.device_alias, "gw1");
  setIp(c.lan_port.ip_addr, 0xC0A80001);   // 192.168.0.1
  setIp(c.lan_port.net_mask, 0xFFFFFF00);  // 255.255.255.0
  // A static WAN side that the Global Port page accepts when left.
  c.wan_port.port_type = 0x05;
  setIp(c.wan_port.ip_addr, 0x0A000002);  // 10.0.0.2
  setIp(c.wan_port.net_mask, 0xFF000000);
  setIp(c.DefaultGateWay, 0x0A000001);
  setIp(c.DomainNameSrv, 0x0A000035);
  setU16(c.dhcp_opt.DHCP_server_enable, 1);
  setIp(c.dhcp_opt.DHCP_start_addr, 0xC0A80064);  // 192.168.0.100
  // With the start at .100 this makes a pool of 50 addresses, both ends included.
  setIp(c.dhcp_opt.DHCP_end_addr, 0xC0A80095);    // 192.168.0.149
  // The selected gateway, as the device list leaves it for the sheet.
  Cls_devices();
  Del_deviceList();
  device_info dev{};
  // Has to follow the assignments above: the list entry is a copy of the record's first 84 bytes
  // and would not pick up later changes.
  std::memcpy(&dev, devCfg_mem, 84);
  AddToDevList(&dev);
  g_selectedIndex = 0;
  m_sheet = createConfigureSheet(nullptr);
  m_sheet->show();
  QApplication::setActiveWindow(m_sheet.get());
  QApplication::processEvents();
}

void SheetTest::TearDown() {
  m_sheet.reset();
  Cls_devices();
  Del_deviceList();
}

QWidget* SheetTest::showPage(int index) {
  // A page may refuse to be left. The test then fails with the message boxes shown so far, but
  // goes on with whatever page is active.
  EXPECT_TRUE(m_sheet->setActivePage(index)) << boxes().join("\n").toStdString();
  QApplication::processEvents();
  return m_sheet->activePage();
}

QWidget* SheetTest::ctl(int id) {
  QWidget* w = control<QWidget>(m_sheet->activePage(), id);
  EXPECT_NE(w, nullptr) << "no control " << id;
  return w;
}

void SheetTest::type(int id, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(ctl(id));
  ASSERT_NE(edit, nullptr);
  edit->clear();
  QTest::keyClicks(edit, text);
}

void SheetTest::typeAddress(int id, const char* dotted) {
  auto* ip = qobject_cast<ui::IpAddressCtrl*>(ctl(id));
  ASSERT_NE(ip, nullptr);
  const QStringList parts = QString(dotted).split('.');
  for (int i = 0; i < 4; ++i) {
    ip->fieldEdit(i)->clear();
    // Each part is typed into its own octet, without dots. A missing part comes back as an empty
    // string, so "10.0" leaves the last two octets blank.
    QTest::keyClicks(ip->fieldEdit(i), parts.value(i));
  }
}

void SheetTest::enterAt(QWidget* w) {
  ASSERT_NE(w, nullptr);
  w->setFocus(Qt::OtherFocusReason);
  // Qt does not give the focus to a disabled widget, so this stops the test before Enter is sent
  // to a control that could not have received it.
  ASSERT_EQ(m_sheet->focusWidget(), w);
  QTest::keyClick(w, Qt::Key_Return);
  QApplication::processEvents();
}

void SheetTest::enterAt(int id) { enterAt(ctl(id)); }

QStringList SheetTest::listRows(int id) {
  QStringList rows;
  if (auto* list = qobject_cast<QListWidget*>(ctl(id)))
    for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
  return rows;
}

std::array<std::uint8_t, kConfigurationSize> SheetTest::recordBytes() const {
  std::array<std::uint8_t, kConfigurationSize> b;
  std::memcpy(b.data(), devCfg_mem, b.size());
  return b;
}

QStringList SheetTest::boxes() const {
  QStringList out;
  for (const auto& b : m_ui->boxes()) out << QString::fromStdString(b.text + "|" + b.caption);
  return out;
}

}  // namespace desktop
