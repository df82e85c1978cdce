// "Back Up Configuration…" and "Restore Configuration…" without a gateway: the confirmation
// of a restore that changes everything, and the name a backup is written under.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/ConfigBackup.h"
#include "app/RestoreConfirmDlg.h"
#include "config/ConfigFields.h"
#include "config/ConfigValues.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/AppHarness.h"

namespace fs = std::filesystem;

namespace {

// Gives a test its own folder and an emptied UI record. The scripted UI belongs to the shared Qt
// environment, so without the clear() in SetUp, boxes and file dialogs of an earlier test would be
// counted here.
class RestoreBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.path();
    ui().clear();
  }
  static plat::ScriptedUi& ui() { return apptest::QtEnvironment::ui(); }
  TempDir m_tmp{"vornet-restore"};
  fs::path m_dir;
};

// One generator draw per byte, keeping its low 8 bits. The sequence of std::mt19937 is fixed by
// the standard, so a seed names the same record on each run.
Configuration randomRecord(unsigned seed) {
  std::mt19937 rng(seed);
  Configuration record{};
  auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
  for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
  return record;
}

// Only the size was checked: a file of 508 random bytes was offered for writing.
TEST_F(RestoreBackupTest, ARecordThatFailsThePagesRulesIsRefusedWithItsField) {
  // The seed matters: the box checked below must name a field of lan_port, and another seed may
  // fail at another field first.
  const Configuration random = randomRecord(7);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the restore reads it.
  std::ofstream(m_dir / "random.cfg", std::ios::binary)
      .write(reinterpret_cast<const char*>(&random), sizeof random);
  Configuration current{};
  const Configuration before = current;
  int dialogs = 0;
  // Set up although no dialog is expected: if one did open, it would be rejected and counted
  // instead of blocking the test.
  apptest::onModal<RestoreConfirmDlg>([](RestoreConfirmDlg* dlg) { dlg->reject(); }, &dialogs,
                                      2000);
  ui().answerFileDialog((m_dir / "random.cfg").string());
  EXPECT_FALSE(appbackup::chooseRestore(nullptr, current));
  EXPECT_EQ(dialogs, 0);
  ASSERT_EQ(ui().boxes().size(), 1u);
  const plat::MessageBoxRequest box = ui().boxes()[0];
  EXPECT_EQ(box.caption, "Restore Configuration");
  EXPECT_EQ(box.icon, plat::Icon::Stop);
  // rfind with position 0 can match at the start alone, so this is a "begins with" check.
  EXPECT_EQ(box.text.rfind("The saved configuration cannot be restored: ", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("(field lan_port."), std::string::npos) << box.text;
  EXPECT_EQ(std::memcmp(&current, &before, sizeof current), 0);
}

// A record that changes nearly every field: the confirmation still fits the screen, No is the
// default, and Return answers No.
TEST_F(RestoreBackupTest, AConfirmationOfEveryFieldFitsTheScreenAndReturnAnswersNo) {
  const Configuration current = randomRecord(1), saved = randomRecord(2);
  const auto fields = differingFields(current, saved);
  ASSERT_GT(fields.size(), 100u);
  RestoreConfirmDlg dlg(nullptr, current, saved, fields);
  bool fits = false, noIsDefault = false;
  int rows = 0;
  // The zero timer fires once exec() runs its event loop, when the dialog is laid out and shown.
  // Measured before exec(), the geometry would mean little.
  QTimer::singleShot(0, &dlg, [&] {
    const QRect screen = dlg.screen()->availableGeometry();
    fits = dlg.frameGeometry().height() <= screen.height() &&
           dlg.frameGeometry().width() <= screen.width() &&
           screen.contains(dlg.noButton()->mapToGlobal(QPoint(0, 0))) &&
           screen.contains(dlg.yesButton()->mapToGlobal(QPoint(0, 0)));
    noIsDefault = dlg.noButton()->isDefault() && !dlg.yesButton()->isDefault();
    rows = dlg.list()->topLevelItemCount();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the widget with the focus, as a real key press would be, so a list that swallowed
    // Return would show up here.
    QApplication::sendEvent(dlg.focusWidget() ? dlg.focusWidget() : &dlg, &press);
  });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
  EXPECT_TRUE(fits);
  EXPECT_TRUE(noIsDefault);
  // One row per differing field: the dialog may not fit the screen by dropping some.
  EXPECT_EQ(rows, static_cast<int>(fields.size()));
}

TEST_F(RestoreBackupTest, TextFieldsShowTheirCharactersAndOtherBytesAsHex) {
  Configuration record{};
  // Byte E9 is a letter in Latin-1 and is shown as such; byte 01 is a control character and
  // becomes the four characters \x01.
  const char alias[] = "Caf\xe9\x01Z";
  std::memcpy(record.sys.device_alias, alias, sizeof alias - 1);
  const ConfigField* field = nullptr;
  for (const ConfigField& f : configFields())
    if (f.name == "sys.device_alias") field = &f;
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(RestoreConfirmDlg::valueText(*field, record).toStdString(), "Caf\u00e9\\x01Z");
}

TEST_F(RestoreBackupTest, ABackUpNameWithoutCfgGetsIt) {
  Configuration record{};
  // Both names must end at office.cfg: the first gains the extension, the second already has it
  // and must not become office.cfg.cfg.
  for (const char* name : {"office", "office.cfg"}) {
    ui().answerFileDialog((m_dir / name).string());
    appbackup::backUpToFile(nullptr, record);
  }
  EXPECT_TRUE(fs::exists(m_dir / "office.cfg"));
  EXPECT_FALSE(fs::exists(m_dir / "office"));
  EXPECT_FALSE(fs::exists(m_dir / "office.cfg.cfg"));
  ASSERT_EQ(ui().fileDialogs().size(), 2u);
  EXPECT_EQ(ui().fileDialogs()[0].defaultExt, "cfg");
}

}  // namespace
