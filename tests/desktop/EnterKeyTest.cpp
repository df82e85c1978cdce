// Enter presses the default button of the group that holds the focus, else the sheet's Save,
// and never a control of another page or group.
#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <vector>

#include "tests/desktop/SheetFixture.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace desktop {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes slice(const std::array<std::uint8_t, kConfigurationSize>& rec, std::size_t at,
            std::size_t n) {
  return Bytes(rec.begin() + at, rec.begin() + at + n);
}

constexpr std::size_t kFilterAt = 144, kFilterSize = 10, kServersAt = 296, kServerSize = 12;

// Packet Filter controls.
constexpr int kMacFirst = 1005, kIpFirst = 1047, kPortFirst = 1058, kTcp = 1060, kList = 1063;

const QString kNicRow =
    "[NIC ADDR]        "
    " <FILTER> "
    "00-50-BA-00-00-01";
const QString kPortRow =
    "[Remote TCP Port] "
    " <Filter> "
    "25";
const QString kIpRow =
    "[Local IP]        "
    " <Filter> "
    "192.168.0.7";

TEST_F(SheetTest, EnterOnPacketFilterAddsTheRuleOfTheGroupHoldingTheFocus) {
  showPage(kPacketFilter);
  const char* mac[6] = {"00", "50", "BA", "00", "00", "01"};
  for (int k = 0; k < 6; ++k) type(kMacFirst + k, mac[k]);
  type(kPortFirst, "25");

  // The adapter group's Add, although a port is typed too; it also looks the default one.
  enterAt(kMacFirst + 5);
  EXPECT_TRUE(qobject_cast<QPushButton*>(ctl(1042))->isDefault());
  EXPECT_FALSE(m_sheet->okButton()->isDefault());
  EXPECT_EQ(listRows(kList), QStringList({kNicRow}));
  EXPECT_EQ(qobject_cast<QLineEdit*>(ctl(kPortFirst))->text(), "25");

  // A radio of the port group counts as the group too.
  enterAt(kTcp);
  EXPECT_EQ(listRows(kList), QStringList({kNicRow, kPortRow}));

  typeAddress(kIpFirst, "192.168.0.7");
  enterAt(qobject_cast<ui::IpAddressCtrl*>(ctl(kIpFirst))->fieldEdit(3));
  EXPECT_EQ(listRows(kList), QStringList({kNicRow, kPortRow, kIpRow}));
  EXPECT_EQ(boxes().join("\n").toStdString(), "");
  EXPECT_TRUE(m_sheet->isVisible());

  // Outside the groups (the rule list) Enter is Save, which writes exactly these rules.
  enterAt(kList);
  EXPECT_TRUE(m_sheet->saved());
  EXPECT_FALSE(m_sheet->isVisible());
  const auto rec = recordBytes();
  EXPECT_EQ(slice(rec, kFilterAt, 3 * kFilterSize),
            Bytes({0x01, 0x02, 0x00, 0x50, 0xBA, 0x00, 0x00, 0x01, 0x01, 0x00,     // NIC
                   0x04, 0x02, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00,     // TCP 25
                   0x02, 0x02, 0xC0, 0xA8, 0x00, 0x07, 0x00, 0x00, 0x01, 0x00}));  // local IP
  for (std::size_t slot = 3; slot < 6; ++slot)
    EXPECT_EQ(rec[kFilterAt + slot * kFilterSize], 0) << "slot " << slot;
}

// Virtual Server controls.
constexpr int kDmz = 1052, kByPort = 1049, kFirstPort = 1029, kLocalServer = 1030, kServers = 1032;

TEST_F(SheetTest, EnterOnVirtualServerAddsAServerAfterPacketFilterWasShown) {
  showPage(kPacketFilter);
  type(kPortFirst, "25");  // would become a filter rule if Enter reached that page
  showPage(kVirtualServer);
  qobject_cast<QAbstractButton*>(ctl(kByPort))->click();
  type(kFirstPort, "8080");
  typeAddress(kLocalServer, "192.168.0.5");

  enterAt(kFirstPort);
  auto* servers = qobject_cast<QTreeWidget*>(ctl(kServers));
  ASSERT_EQ(servers->topLevelItemCount(), 1);
  EXPECT_EQ(servers->topLevelItem(0)->text(0), "8080    ");
  EXPECT_EQ(servers->topLevelItem(0)->text(1), "192.168.0.5");
  EXPECT_EQ(boxes().join("\n").toStdString(), "");
  EXPECT_TRUE(m_sheet->isVisible());

  // The DMZ box lies outside the "Add Server" group: Enter there saves.
  enterAt(kDmz);
  EXPECT_TRUE(m_sheet->saved());
  const auto rec = recordBytes();
  EXPECT_EQ(slice(rec, kServersAt, 2 * kServerSize),
            Bytes({0x90, 0x1F, 0x01, 0x00, 0x90, 0x1F, 0xC0, 0xA8, 0x00, 0x05, 0x00, 0x00,
                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(rec[kFilterAt], 0) << "no filter rule may come from another page's Enter";
}

TEST_F(SheetTest, EnterOnAPageWithoutGroupsSavesAlsoAfterThePagesWithGroupsWereShown) {
  showPage(kPacketFilter);
  showPage(kVirtualServer);
  QWidget* manage = showPage(kManage);
  auto* box = manage->findChild<QCheckBox*>();
  ASSERT_NE(box, nullptr);
  enterAt(box);
  EXPECT_TRUE(m_sheet->saved());
  EXPECT_EQ(m_sheet->result(), QDialog::Accepted);
}

}  // namespace
}  // namespace desktop
