// The WAN IP Configuration dialog over devCfg_mem.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "config/Configuration.h"
#include "link/Vornet_lib.h"
#include "monitors/CWanIpDlg.h"
#include "tests/support/qt/AppHarness.h"

namespace {

// Views the global buffer devCfg_mem as a Configuration, so a write through this reference changes
// the very bytes the dialog shows.
Configuration& record() { return *reinterpret_cast<Configuration*>(devCfg_mem); }

// The record is global, so it is zeroed on both sides of a test: no test starts from the settings
// of an earlier one, and none leaves settings behind.
class WanIpDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(devCfg_mem, 0, sizeof devCfg_mem); }
  void TearDown() override { std::memset(devCfg_mem, 0, sizeof devCfg_mem); }
  // Joins the ids of the checked buttons instead of returning the first. None checked gives "",
  // and two checked give for example "10161067", so either state fails a comparison with a single
  // id.
  static QString checkedRadio(CWanIpDlg& dlg) {
    QString out;
    for (const char* id : {"1016", "1067", "1027"})
      if (dlg.findChild<QRadioButton*>(id)->isChecked()) out += id;
    return out;
  }
};

TEST_F(WanIpDlgTest, ModeIsDecidedPppoeFirstThenDhcpClient) {
  struct Case {
    std::uint8_t portType;
    std::uint16_t dhcpClient;
    const char* radio;
  } cases[] = {
      {0x80, 1, "1067"},       // PPPoE wins over DHCP_client_enable
      {0x85, 0, "1067"},       // bit 7 alone decides PPPoE
      {0x05, 1, "1016"},       // dynamic
      {0x00, 0x0100, "1016"},  // the flag is a 16-bit number: its high byte counts too
      {0x00, 0, "1027"},       // static
  };
  // The record is filled before the dialog is built, and a new dialog is built per case. With 0x05
  // bit 7 is clear, so the client flag decides and "1016" is expected. With flag 0x0100 a test of
  // the low byte alone would see 0 and wrongly pick "1027".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radio);
    record().wan_port.port_type = c.portType;
    setU16(record().dhcp_opt.DHCP_client_enable, c.dhcpClient);
    CWanIpDlg dlg;
    EXPECT_EQ(checkedRadio(dlg), c.radio);
  }
}

TEST_F(WanIpDlgTest, ShowsTheAdapterAddressUpperCaseWithDashesAndTheAddressesInOrder) {
  const std::uint8_t mac[6] = {0x00, 0xa0, 0xc5, 0x12, 0x34, 0x56};
  std::memcpy(record().protected_info.WAN_node_addr, mac, 6);
  const std::uint8_t ip[4] = {10, 10, 1, 2}, mask[4] = {255, 255, 255, 0}, gw[4] = {192, 168, 0, 1},
                     dns1[4] = {8, 8, 4, 4}, dns2[4] = {0, 0, 0, 0};
  std::memcpy(record().wan_port.ip_addr, ip, 4);
  std::memcpy(record().wan_port.net_mask, mask, 4);
  std::memcpy(record().DefaultGateWay, gw, 4);
  std::memcpy(record().DomainNameSrv, dns1, 4);
  std::memcpy(record().DomainNameSrv2, dns2, 4);
  CWanIpDlg dlg;
  EXPECT_EQ(dlg.windowTitle(), "WAN IP Configuration");
  EXPECT_EQ(dlg.findChild<QLabel*>("1107")->text(), "00-A0-C5-12-34-56");
  struct Field {
    const char* id;
    const char* text;
    quint32 hostOrder;
  } fields[] = {{"1017", "10.10.1.2", 0x0A0A0102u},
                {"1018", "255.255.255.0", 0xFFFFFF00u},
                {"1019", "192.168.0.1", 0xC0A80001u},
                {"1020", "8.8.4.4", 0x08080404u},
                {"1021", "0.0.0.0", 0u}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.id);
    auto* e = dlg.findChild<QLineEdit*>(f.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text(), f.text);
    EXPECT_EQ(e->property("address").toUInt(), f.hostOrder);
    EXPECT_FALSE(e->isEnabled());
  }
}

TEST_F(WanIpDlgTest, TheOperatorCannotChangeTheMode) {
  record().wan_port.port_type = 0x80;
  setU16(record().dhcp_opt.DHCP_client_enable, 1);
  // Copied before the dialog exists, so that a write by its constructor would show up in the final
  // comparison as well as one made by a click.
  unsigned char before[508];
  std::memcpy(before, devCfg_mem, 508);
  CWanIpDlg dlg;
  dlg.show();
  for (const char* other : {"1027", "1016"}) {
    SCOPED_TRACE(other);
    dlg.findChild<QRadioButton*>(other)->click();
    EXPECT_EQ(checkedRadio(dlg), "1067");
  }
  dlg.findChild<QPushButton*>("2")->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_EQ(std::memcmp(before, devCfg_mem, 508), 0);
}

TEST_F(WanIpDlgTest, LiveStatusControlsAreHidden) {
  CWanIpDlg dlg;
  // A child of a window that is not shown reports isVisible() as false, so without show() the
  // hidden checks would pass for the wrong reason.
  dlg.show();
  for (const char* id : {"1023", "1025", "1024", "1026"}) {
    auto* b = dlg.findChild<QPushButton*>(id);
    ASSERT_NE(b, nullptr) << id;
    EXPECT_FALSE(b->isVisible()) << id;
  }
  EXPECT_FALSE(dlg.findChild<QLabel*>("1118")->isVisible());
  EXPECT_FALSE(dlg.findChild<QComboBox*>("1069")->isVisible());
  // Proves that the dialog itself is on display, so the controls above are hidden in their own
  // right.
  EXPECT_TRUE(dlg.findChild<QPushButton*>("2")->isVisible());
  EXPECT_TRUE(dlg.findChild<QLabel*>("1136")->text().isEmpty());
}

}  // namespace
