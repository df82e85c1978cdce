/*
 * Tests the WAN port page in its three modes: dynamic, static and PPPoE. A test prepares the
 * shared record, lets a helper bring up the page, works the controls, then leaves the page or
 * saves the sheet and inspects boxes, focus and record bytes. The record has to be set before the
 * first helper call, because the page takes its contents from it when it is built. Dropping the
 * sheet makes the next helper build a new page from the current record.
 */
#include <QCheckBox>
#include <QRadioButton>
#include <cstring>

#include "tests/pages/PagesFixture.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"

namespace vtest {
namespace {

enum : int {
  kDynamic = 1016,
  kPppoe = 1067,
  kStatic = 1027,
  kDnsDynamic = 1087,
  kDnsStatic = 1032
};

class GlobalPortTest : public PagesTest {
 protected:
  // The control helpers go through here, so any of them can be the call that first builds the
  // page. Later calls keep what has been typed.
  QWidget* page() { return showPage(kGlobalPort); }
  template <class T = QWidget>
  T* ctl(int id) {
    return control<T>(page(), id);
  }
  ui::IpAddressCtrl* address(int id) { return ctl<ui::IpAddressCtrl>(id); }
  ui::Edit* edit(int id) { return ctl<ui::Edit>(id); }
  bool checked(int id) { return ctl<QAbstractButton>(id)->isChecked(); }
  void click(int id) { ctl<QAbstractButton>(id)->click(); }
  // Leaves the page; true when it let itself be left.
  bool leave() {
    // Switching to another page runs this page's checks, and a refusal keeps it active. After a
    // successful switch the page is activated again, so the helpers that follow still find it in
    // front.
    const bool left = m_sheet->setActivePage(kManage);
    if (left) m_sheet->setActivePage(kGlobalPort);
    return left;
  }
  void setPppoeRecord() {
    // 0x85 is the PPPoE bit 0x80 on top of 0x05, the value used for the other modes. The client
    // flag starts at 0, so a save in PPPoE mode has to change it to 1.
    m_cfg.wan_port.port_type = 0x85;
    setU16(m_cfg.dhcp_opt.DHCP_client_enable, 0);
  }
};

TEST_F(GlobalPortTest, ModesFromTheRecordAndWhatSaveWrites) {
  // The mode and dnsStatic fields describe the page after the optional click, and the saved fields
  // describe the record after the save.
  struct Case {
    const char* name;
    uint8_t portType;
    uint16_t clientEnable, flag;
    int click;  // 0: none
    int mode;
    bool dnsStatic;
    uint8_t savedPortType;
    uint16_t savedClient, savedFlag;
  };
  // The PPPoE bit 0x80 decides first, then the client flag separates dynamic from static. Bit 11
  // is 0x0800 and bit 14 is 0x4000, so static turns 0x0021 into 0x0021 + 0x4800 = 0x4821. Dynamic
  // clears both bits, and PPPoE leaves them as they came.
  const Case cases[] = {
      {"pppoe wins over client 0", 0x80, 0, 0x0021, 0, kPppoe, false, 0x80, 1, 0x0021},
      {"pppoe keeps bits 11 and 14", 0x85, 1, 0x4821, 0, kPppoe, true, 0x85, 1, 0x4821},
      {"dynamic clears DNS static", 0x05, 1, 0x4021, 0, kDynamic, false, 0x05, 1, 0x0021},
      {"dynamic clears bit 11", 0x05, 1, 0x0821, 0, kDynamic, false, 0x05, 1, 0x0021},
      {"static sets bits 11 and 14", 0x05, 0, 0x0021, 0, kStatic, true, 0x05, 0, 0x4821},
      {"pppoe to static", 0x85, 1, 0x0021, kStatic, kStatic, true, 0x05, 0, 0x4821},
      {"dynamic to pppoe", 0x05, 1, 0x0021, kPppoe, kPppoe, false, 0x85, 1, 0x0021},
      {"static to dynamic", 0x05, 0, 0x4821, kDynamic, kDynamic, false, 0x05, 1, 0x0021},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These fields must be set before checked() runs, since that call builds the page.
    m_cfg.wan_port.port_type = c.portType;
    setU16(m_cfg.dhcp_opt.DHCP_client_enable, c.clientEnable);
    setU16(m_cfg.mgmt_flag, c.flag);
    // When a click follows, the mode shown first is worked out from the record in the page's own
    // order of precedence. Without a click it must already be the expected mode.
    EXPECT_TRUE(checked(c.click ? (c.portType & 0x80 ? kPppoe
                                   : c.clientEnable  ? kDynamic
                                                     : kStatic)
                                : c.mode));
    if (c.click) click(c.click);
    EXPECT_TRUE(checked(c.mode));
    // PPPoE hides the DNS choice, so dnsStatic is not compared for those rows.
    if (c.mode != kPppoe) {
      EXPECT_EQ(checked(kDnsStatic), c.dnsStatic);
    }
    // Taken just before the save, so the difference is what the save wrote. The ranges checked
    // below include both ends: 75 is the port type, 94 and 95 the client flag, 294 and 295 the
    // management flags.
    const Bytes before = recordBytes();
    ASSERT_TRUE(m_sheet->save());
    const Bytes after = recordBytes();
    EXPECT_EQ(after[75], c.savedPortType);
    EXPECT_EQ(getU16(m_cfg.dhcp_opt.DHCP_client_enable), c.savedClient);
    EXPECT_EQ(getU16(m_cfg.mgmt_flag), c.savedFlag);
    // Dynamic and PPPoE leave the WAN address and mask alone.
    if (c.mode != kStatic) expectOnlyChanged(before, after, {{75, 75}, {94, 95}, {294, 295}});
    // Without this the next case would keep the current page and not see its new record values.
    m_sheet.reset();
  }
}

TEST_F(GlobalPortTest, ControlsOfEachMode) {
  QWidget* p = page();  // dynamic
  // isVisibleTo asks whether the control would show if the page did, so the answer doesn't depend
  // on the window being on screen.
  auto visible = [p](int id) { return control<QWidget>(p, id)->isVisibleTo(p); };
  auto enabled = [p](int id) { return control<QWidget>(p, id)->isEnabled(); };
  for (int id : {1017, 1018, 1019, 1020, 1021, 1087, 1032, 1110, 1045}) EXPECT_TRUE(visible(id));
  for (int id : {1086, 1005, 1033, 1034}) EXPECT_FALSE(visible(id));
  // In dynamic mode the address fields are shown but locked. Choosing static DNS opens just the
  // two server fields, 1020 and 1021.
  for (int id : {1017, 1018, 1019, 1020, 1021, 1005}) EXPECT_FALSE(enabled(id)) << id;
  EXPECT_TRUE(enabled(1087) && enabled(1032));
  click(kDnsStatic);
  EXPECT_TRUE(enabled(1020) && enabled(1021));

  // Static mode needs DNS servers typed by hand, so it selects static DNS itself and locks that
  // choice.
  click(kStatic);
  for (int id : {1017, 1018, 1019, 1020, 1021}) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_FALSE(enabled(1087) || enabled(1032));
  EXPECT_TRUE(checked(kDnsStatic));

  // PPPoE swaps the two groups of controls: the account fields appear and the address and DNS
  // fields go.
  click(kPppoe);
  for (int id : {1086, 1005, 1033, 1034}) EXPECT_TRUE(visible(id)) << id;
  for (int id : {1017, 1018, 1019, 1020, 1021, 1087, 1032, 1110, 1045}) EXPECT_FALSE(visible(id));
  EXPECT_TRUE(enabled(1005) && enabled(1033) && enabled(1034));
  EXPECT_EQ(edit(1033)->echoMode(), QLineEdit::Password);
  // State holders are never shown, in any mode.
  for (int id : {1084, 1085, 1090, 1036}) EXPECT_FALSE(visible(id)) << id;
}

// Code that wants dynamic mode applied again on a page that has just been activated has to click
// twice, as AddressChecks does.
TEST_F(GlobalPortTest, FirstDynamicClickAfterActivationIsSwallowed) {
  page();
  click(kDnsStatic);
  click(kDynamic);  // swallowed: the DNS choice stays
  EXPECT_TRUE(checked(kDnsStatic));
  click(kDynamic);  // applies the mode again
  EXPECT_TRUE(checked(kDnsDynamic));
  EXPECT_FALSE(address(1020)->isEnabled());
}

TEST_F(GlobalPortTest, HardwareAddressEdits) {
  struct Case {
    std::array<const char*, 6> texts;
    int refusedEdit;  // 0: accepted
  };
  // refusedEdit counts the edits from 1. A group address is blamed on the first edit and an
  // all-zero address on the last, while a short, invalid or empty octet is blamed on its own edit.
  const Case cases[] = {
      {{"00", "11", "22", "33", "44", "55"}, 0},
      {{"01", "11", "22", "33", "44", "55"}, 1},  // group address
      {{"00", "00", "00", "00", "00", "00"}, 6},
      {{"00", "11", "A", "33", "44", "55"}, 3},
      {{"00", "11", "22", "33", "G4", "55"}, 5},
      {{"00", "11", "22", "33", "44", ""}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusedEdit);
    // Boxes from the previous case are dropped, but the page is kept. That works because each case
    // types into all six edits.
    m_ui->clear();
    for (int i = 0; i < 6; ++i) typeText(edit(1039 + i), c.texts[i]);
    EXPECT_EQ(leave(), c.refusedEdit == 0);
    if (c.refusedEdit) {
      expectBoxes({{"Illegal Mac Address", "MAC address", plat::Icon::Stop}});
      // The count starts at 1 and the ids at 1039, so refusedEdit 3 is id 1041.
      ui::Edit* e = edit(1039 + c.refusedEdit - 1);
      EXPECT_TRUE(ui::hasFocusWithin(e));
      // The whole text is selected, so the next key replaces it. For the empty edit both sides are
      // empty.
      EXPECT_EQ(e->selectedText(), e->text());
    }
  }
}

TEST_F(GlobalPortTest, HardwareAddressShownUpperCaseAndStoredAsBytes) {
  const uint8_t stored[6] = {0x00, 0xab, 0x0c, 0xde, 0xf0, 0x99};
  // The bytes go in before the first edit() call, so the page loads them.
  std::memcpy(m_cfg.protected_info.WAN_node_addr, stored, 6);
  EXPECT_EQ(edit(1040)->text(), "AB");
  EXPECT_EQ(edit(1043)->text(), "F0");
  const char* typed[6] = {"0a", "1b", "2c", "3d", "4e", "5f"};
  for (int i = 0; i < 6; ++i) typeText(edit(1039 + i), typed[i]);
  EXPECT_EQ(edit(1039)->text(), "0A");
  typeText(edit(1039), "0a1");  // two characters at most
  EXPECT_EQ(edit(1039)->text(), "0A");
  ASSERT_TRUE(m_sheet->save());
  const uint8_t expected[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  // The address is stored at offset 2 of the record as six plain bytes, in the order of the edits.
  EXPECT_EQ(0, std::memcmp(devCfg_mem + 2, expected, 6));
}

TEST_F(GlobalPortTest, AddressChecks) {
  struct Case {
    int mode;
    bool dnsStatic;
    int id;
    const char* value;
    bool refused;
  };
  const Case cases[] = {
      {kStatic, true, 1017, "192.168.5.0", true},
      {kStatic, true, 1017, "10.0.0.2", false},
      {kStatic, true, 1018, "255.255.0.0", false},  // class 1 WAN address: one octet
      {kStatic, true, 1018, "0.255.255.0", true},
      {kStatic, true, 1019, "0.0.0.1", true},
      {kStatic, true, 1020, "10.0.0.0", true},
      {kStatic, true, 1021, "0.0.0.0", false},  // no secondary server
      {kStatic, true, 1021, "10.255.255.255", true},
      {kDynamic, true, 1020, "10.0.0.0", true},
      {kDynamic, true, 1017, "0.0.0.0", false},   // dynamic: WAN address not checked
      {kDynamic, false, 1020, "0.0.0.0", false},  // dynamic DNS: servers not checked
      {kPppoe, true, 1020, "0.0.0.0", false},     // PPPoE: no address checks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.value);
    m_ui->clear();
    // A new page for each case keeps a bad address from being blamed on the next one.
    m_sheet.reset();
    click(c.mode);
    if (c.mode == kDynamic) click(kDynamic);  // the first click after activation is swallowed
    // Static mode locks the DNS radio buttons, and clicking a disabled button does nothing, so the
    // choice is made in the other modes only.
    if (c.mode != kStatic) click(c.dnsStatic ? kDnsStatic : kDnsDynamic);
    // The value is set directly, which also reaches fields that the mode has disabled.
    address(c.id)->setAddress(ip(c.value));
    EXPECT_EQ(leave(), !c.refused);
    if (c.refused) {
      expectBoxes({{"Illegal IP address", "Global Port", plat::Icon::Exclamation}});
      EXPECT_TRUE(ui::hasFocusWithin(address(c.id)));
    } else {
      EXPECT_TRUE(boxes().empty());
    }
  }
}

TEST_F(GlobalPortTest, IdleTimeRange) {
  setPppoeRecord();
  EXPECT_EQ(edit(1034)->text(), "300");
  // 65536 is one above the limit. Typing it is allowed, and the refusal comes when the page is
  // left.
  typeText(edit(1034), "65536");
  EXPECT_FALSE(leave());
  expectBoxes({{"Please input number 0 ~ 65535", "Manage", plat::Icon::Exclamation}});
  // The letter is dropped while typing, which leaves the largest valid value, 65535.
  typeText(edit(1034), "6x5535");
  EXPECT_EQ(edit(1034)->text(), "65535");
  ASSERT_TRUE(m_sheet->save());
  // The idle time fills bytes 292 and 293, and 65535 sets both to 0xFF.
  EXPECT_EQ(devCfg_mem[292], 0xFF);
  EXPECT_EQ(devCfg_mem[293], 0xFF);
}

TEST_F(GlobalPortTest, PppoeAccountFields) {
  setPppoeRecord();
  // 0x0029 is the usual 0x0021 plus 0x0008, the auto reconnect bit. It shows up in 1090, a control
  // that is never visible.
  setU16(m_cfg.mgmt_flag, 0x0029);  // auto reconnect on
  EXPECT_EQ(edit(1005)->text(), "user@isp");
  EXPECT_EQ(edit(1033)->text(), "secret");
  EXPECT_EQ(edit(1036)->text(), "svc");
  EXPECT_TRUE(checked(1090));

  // An empty password alone is enough to keep the page from being left.
  edit(1033)->clear();
  EXPECT_FALSE(leave());
  expectBoxes({{"At least one field empty", "PPPoE", plat::Icon::Exclamation}});

  // Leaving PPPoE and coming back reloads the record's account.
  typeText(edit(1005), "someone-else");
  click(kStatic);
  address(1017)->setAddress(ip("10.9.9.9"));
  click(kPppoe);
  EXPECT_EQ(edit(1005)->text(), "user@isp");
  EXPECT_EQ(edit(1033)->text(), "secret");

  typeText(edit(1005), "new-user");
  typeText(edit(1033), "pw");
  typeText(edit(1034), "0");
  const Bytes before = recordBytes();
  ASSERT_TRUE(m_sheet->save());
  EXPECT_EQ(getText(m_cfg.PPPoE_Account.username), "new-user");
  EXPECT_EQ(getText(m_cfg.PPPoE_Account.password), "pw");
  EXPECT_EQ(getU16(m_cfg.PPPoE_idle_time), 0);
  EXPECT_EQ(getU16(m_cfg.mgmt_flag), 0x0029);
  EXPECT_EQ(getIp(m_cfg.wan_port.ip_addr), ip("10.0.0.2"));
  // The user name field runs from 204 to 255, and "new-user" takes its first 8 bytes. The rest
  // must be zero so that nothing of the longer old text remains.
  for (std::size_t i = 204 + 8; i < 256; ++i) EXPECT_EQ(devCfg_mem[i], 0) << i;
  // The second range covers the 52-byte user name, the 36-byte password and the 2-byte idle time:
  // 204 + 52 + 36 + 2 = 294, so 293 is its last byte.
  expectOnlyChanged(before, recordBytes(), {{94, 95}, {204, 293}});
}

// Full-width texts have no terminator: each edit shows exactly its field, not the bytes that
// follow, and an untouched Save returns every byte as it came (Latin-1 bytes included).
TEST_F(GlobalPortTest, FullWidthTextsShownWholeAndReturnedUnchanged) {
  setPppoeRecord();
  // Each field is filled to its last byte, so reading up to a terminator would run into whatever
  // follows.
  std::memset(m_cfg.sys.device_alias, 'D', 20);
  m_cfg.sys.device_alias[3] = static_cast<char>(0xE9);
  std::memset(m_cfg.domain_name, 'n', 36);
  std::memset(m_cfg.PPPoE_Account.username, 'u', 52);
  std::memset(m_cfg.PPPoE_Account.password, 'p', 36);
  const Bytes before = recordBytes();
  // Three letters, the accented one and sixteen more make up the 20 bytes of the field.
  EXPECT_EQ(edit(1026)->text(), QString("DDD") + QChar(0xE9) + QString(16, 'D'));
  EXPECT_EQ(edit(1035)->text(), QString(36, 'n'));
  EXPECT_EQ(edit(1005)->text(), QString(52, 'u'));
  EXPECT_EQ(edit(1033)->text(), QString(36, 'p'));
  ASSERT_TRUE(m_sheet->save());
  expectOnlyChanged(before, recordBytes(), {{94, 95}});  // DHCP_client_enable 0 -> 1 for PPPoE
}

TEST_F(GlobalPortTest, NamesWrittenZeroFilled) {
  typeText(edit(1026), "abcdefghijklmnopqrstuvwxyz");  // 20 at most
  typeText(edit(1035), "lan");
  ASSERT_TRUE(m_sheet->save());
  // The length is given because a full field has no terminator to stop at.
  EXPECT_EQ(std::string(m_cfg.sys.device_alias, 20), "abcdefghijklmnopqrst");
  // A fixed length of 36 makes the comparison include the zeros after "lan", which a string
  // comparison would skip.
  EXPECT_EQ(0, std::memcmp(m_cfg.domain_name,
                           "lan\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0"
                           "\0\0\0\0\0\0\0\0",
                           36));
}

// Record texts are Windows-1252 bytes: typed text is stored as those bytes, within the limit of
// stored bytes, and a byte that maps to no printable character still shows and returns as it came.
TEST_F(GlobalPortTest, TextsStoredAsWindows1252Bytes) {
  struct Case {
    QString typed;
    std::string stored;  // the 20 bytes of sys.device_alias
  };
  // The first text has 12 characters and takes 12 bytes, with ü as 0xFC and the euro sign as 0x80,
  // followed by 8 zeros. In the second, 21 euro signs are cut to 20. Counting UTF-8 bytes, three
  // for each sign, would have cut the text much earlier.
  const Case cases[] = {
      {QString::fromUtf8("Zürich-Süd €"),
       std::string("\x5A\xFC\x72\x69\x63\x68\x2D\x53\xFC\x64\x20\x80", 12) + std::string(8, '\0')},
      {QString(21, QChar(0x20AC)), std::string(20, '\x80')},  // the limit holds: one byte each
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    typeText(edit(1026), c.typed);
    ASSERT_TRUE(m_sheet->save());
    EXPECT_EQ(std::string(m_cfg.sys.device_alias, 20), c.stored);
    // The next case needs a page loaded from the record just saved.
    m_sheet.reset();
  }

  // 0x81 has no character in Windows-1252, so it is shown as the code point with the same number
  // and has to turn back into 0x81 on save.
  std::memcpy(m_cfg.sys.device_alias, "A\x81\xFC\x80\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 20);
  const Bytes before = recordBytes();
  EXPECT_EQ(edit(1026)->text(), QString("A") + QChar(0x81) + QChar(0xFC) + QChar(0x20AC));
  ASSERT_TRUE(m_sheet->save());
  // The empty list means that not a single byte may differ.
  expectOnlyChanged(before, recordBytes(), {});
}

// A character the encoding cannot hold is refused when the page is left or saved: the message
// names the field, the focus goes to it, and the record keeps its bytes.
TEST_F(GlobalPortTest, UnencodableTextRefusedNamingTheField) {
  struct Case {
    int id;
    bool pppoe;
    QString typed;
    std::string message;
  };
  // The message quotes the character that can't be stored and not the whole text: in "Büro-Ω" the
  // ü is fine and Ω is named.
  const Case cases[] = {
      {1026, false, QString::fromUtf8("Büro-Ω"),
       "Device/Computer Name: 'Ω' cannot be stored (the record holds Windows-1252 text)"},
      {1035, false, QString::fromUtf8("lan✓"),
       "Domain Name: '✓' cannot be stored (the record holds Windows-1252 text)"},
      {1033, true, QString::fromUtf8("Ω1"),
       "Password: 'Ω' cannot be stored (the record holds Windows-1252 text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    m_ui->clear();
    // The password field belongs to PPPoE, so the record is switched before edit() builds the
    // page. The record stays in that mode afterwards, so a case for another mode placed after this
    // one would have to switch it back.
    if (c.pppoe) {
      setPppoeRecord();
      setText(m_cfg.PPPoE_Account.username, "user");
    }
    const Bytes before = recordBytes();
    typeText(edit(c.id), c.typed);
    EXPECT_FALSE(m_sheet->setActivePage(kManage));
    EXPECT_EQ(m_sheet->activeIndex(), kGlobalPort);
    EXPECT_TRUE(ui::hasFocusWithin(edit(c.id)));
    // Save runs the same check as leaving the page, so the same box is expected a second time.
    EXPECT_FALSE(m_sheet->save());
    const Box refused{c.message, "Global Port", plat::Icon::Exclamation};
    expectBoxes({refused, refused});  // leaving, then Save
    EXPECT_EQ(recordBytes(), before);
    m_sheet.reset();
  }
}

}  // namespace
}  // namespace vtest
