/*
 * Exercises the Manage page: the remote management box, the firmware version and the change of
 * password. Most tests prepare the record or the device list, open the page, operate its controls
 * and then save. A refused password is reported both on leaving the page and on saving, and the
 * record then keeps the old one. Loops drop the sheet at the end of each round so that the next
 * one loads fresh values.
 */
#include <QCheckBox>
#include <QLabel>
#include <cstring>

#include "pages/Selection.h"
#include "tests/pages/PagesFixture.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"

namespace vtest {
namespace {

class ManageTest : public PagesTest {};

TEST_F(ManageTest, RemoteManagementBitAlone) {
  struct Case {
    uint16_t flag;
    bool shown;
    bool click;
    uint16_t saved;
  };
  // The box stands for bit 15 alone and the other bits must survive a save. Ticking it turns
  // 0x4809 into 0xC809, and clearing it turns 0xFFFF into 0x7FFF.
  const Case cases[] = {
      {0x8000, true, true, 0x0000}, {0x8000, true, false, 0x8000}, {0xFFFF, true, false, 0xFFFF},
      {0xFFFF, true, true, 0x7FFF}, {0x4809, false, true, 0xC809},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    setU16(m_cfg.mgmt_flag, c.flag);
    QWidget* page = showPage(kManage);
    auto* allow = control<QCheckBox>(page, 1036);
    EXPECT_EQ(allow->text(), "Allow Management From Internet");
    EXPECT_EQ(allow->isChecked(), c.shown);
    if (c.click) allow->click();
    ASSERT_TRUE(m_sheet->save());
    EXPECT_EQ(getU16(m_cfg.mgmt_flag), c.saved);
    m_sheet.reset();
  }
}

TEST_F(ManageTest, FirmwareVersionFromTheDeviceInfo) {
  // The minor number is padded to two digits, so 1 and 5 give "1.05". As a signed byte, 0xFF reads
  // as -1.
  registerDevice("ab12", 1, 5);
  EXPECT_EQ(control<QLabel>(showPage(kManage), 1010)->text(), "1.05");
  m_sheet.reset();
  registerDevice("ab12", 0xFF, 12);  // bytes taken as signed
  EXPECT_EQ(control<QLabel>(showPage(kManage), 1010)->text(), "-1.12");
}

TEST_F(ManageTest, PasswordFieldsFollowTheChangeBox) {
  QWidget* page = showPage(kManage);
  auto* change = control<QCheckBox>(page, 1014);
  auto* pw = control<ui::Edit>(page, 1011);
  auto* confirm = control<ui::Edit>(page, 1012);
  EXPECT_FALSE(change->isChecked());
  EXPECT_FALSE(pw->isEnabled());
  EXPECT_FALSE(confirm->isEnabled());
  EXPECT_TRUE(pw->text().isEmpty());
  EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
  change->click();
  EXPECT_TRUE(pw->isEnabled() && confirm->isEnabled());
  // The field takes six characters, so "g" and "h" are lost. Unticking the box afterwards disables
  // the field but keeps its text.
  typeText(pw, "abcdefgh");
  EXPECT_EQ(pw->text(), "abcdef");
  change->click();
  EXPECT_FALSE(pw->isEnabled() || confirm->isEnabled());
  EXPECT_EQ(pw->text(), "abcdef");
}

TEST_F(ManageTest, PasswordConfirmationAndWhatIsWritten) {
  struct Case {
    bool change;  // box checked when leaving
    const char *pw, *confirm;
    bool refused;
    std::array<uint8_t, 6> stored;
  };
  const std::array<uint8_t, 6> kOld = {'a', 'b', '1', '2', 0, 0};
  // With the box ticked the two entries must match exactly, including case, and an empty pair
  // clears the password. With it unticked the fields are ignored, even when they differ.
  const Case cases[] = {
      {true, "abc", "abc", false, {'a', 'b', 'c', 0, 0, 0}},
      {true, "abcdef", "abcdef", false, {'a', 'b', 'c', 'd', 'e', 'f'}},
      {true, "abcdef", "abcdeg", true, kOld},
      {true, "Abc", "abc", true, kOld},
      {true, "", "", false, {0, 0, 0, 0, 0, 0}},
      {false, "xyz", "qqq", false, kOld},
      {false, "xyz", "xyz", false, kOld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pw) + "/" + c.confirm + (c.change ? " on" : " off"));
    m_ui->clear();
    // An earlier case may have stored another password, so the starting value is written again
    // before the page opens.
    setText(m_cfg.sys.user_password, "ab12");
    QWidget* page = showPage(kManage);
    // The fields accept typing only while the box is ticked, so it is ticked for every case and
    // unticked again afterwards where the case wants it off.
    control<QCheckBox>(page, 1014)->click();
    typeText(control<ui::Edit>(page, 1011), c.pw);
    typeText(control<ui::Edit>(page, 1012), c.confirm);
    if (!c.change) control<QCheckBox>(page, 1014)->click();
    const bool left = m_sheet->setActivePage(kLocalPort);
    EXPECT_EQ(left, !c.refused);
    // Save repeats the check made on leaving, which is why a refused case ends with two boxes.
    EXPECT_EQ(m_sheet->save(), !c.refused);
    if (c.refused) {
      EXPECT_EQ(m_sheet->activeIndex(), kManage);
      const Box bad{"Bad Password Confirmation", "Manage", plat::Icon::Exclamation};
      expectBoxes({bad, bad});  // leaving, then Save
    } else {
      EXPECT_TRUE(boxes().empty());
    }
    // Bytes are compared rather than strings because "abcdef" fills all six places and leaves no
    // closing zero.
    EXPECT_EQ(0, std::memcmp(m_cfg.sys.user_password, c.stored.data(), 6));
    m_sheet.reset();
  }
}

// A new password the record's encoding cannot hold is refused naming the field; one it can hold
// is stored as its Windows-1252 bytes.
TEST_F(ManageTest, NewPasswordStoredAsWindows1252) {
  struct Case {
    QString typed;
    bool refused;
    std::array<char, 6> stored;
  };
  const std::array<char, 6> kOld{'a', 'b', '1', '2', 0, 0};
  const Case cases[] = {
      {QString::fromUtf8("Ω1"), true, kOld},
      {QString::fromUtf8("€1ü"), false, {'\x80', '1', '\xFC', 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    m_ui->clear();
    setText(m_cfg.sys.user_password, "ab12");
    QWidget* page = showPage(kManage);
    control<QCheckBox>(page, 1014)->click();
    typeText(control<ui::Edit>(page, 1011), c.typed);
    // Both fields get the same text, so a refusal can only come from the encoding and not from a
    // mismatch.
    typeText(control<ui::Edit>(page, 1012), c.typed);
    EXPECT_EQ(m_sheet->setActivePage(kLocalPort), !c.refused);
    EXPECT_EQ(m_sheet->save(), !c.refused);
    if (c.refused) {
      const Box refused{"New Password: 'Ω' cannot be stored (the record holds Windows-1252 text)",
                        "Manage", plat::Icon::Exclamation};
      expectBoxes({refused, refused});
    } else {
      EXPECT_TRUE(boxes().empty());
    }
    // "€1ü" is stored as the three bytes 80 31 FC, with zeros filling the rest.
    EXPECT_EQ(0, std::memcmp(m_cfg.sys.user_password, c.stored.data(), 6));
    m_sheet.reset();
  }
}

TEST_F(ManageTest, NoDeviceInfo) {
  // No entry exists at row 7, so the version label stays empty and one box reports it.
  g_selectedIndex = 7;
  QWidget* page = showPage(kManage);
  expectBoxes({{"No Device Info", "Internal Error", plat::Icon::Stop}});
  EXPECT_TRUE(control<QLabel>(page, 1010)->text().isEmpty());
}

}  // namespace
}  // namespace vtest
