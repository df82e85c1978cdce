// "Back Up Configuration…" and "Restore Configuration…" without a gateway: the confirmation
// of a restore that changes everything, and the name a backup is written under.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "app/ConfigBackup.h"
#include "app/RestoreConfirmDlg.h"
#include "config/ConfigFields.h"
#include "tests/app/AppHarness.h"

namespace fs = std::filesystem;

namespace {

class RestoreBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vornet-restore-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    ui().clear();
  }
  void TearDown() override { fs::remove_all(m_dir); }
  static plat::ScriptedUi& ui() { return apptest::QtEnvironment::ui(); }
  fs::path m_dir;
};

// A record of random bytes changes nearly every field: the confirmation still fits the screen,
// No is the default, and Return leaves the record alone.
TEST_F(RestoreBackupTest, TheConfirmationOfARandomRecordFitsTheScreenAndReturnAnswersNo) {
  std::mt19937 rng(7);
  std::vector<char> bytes(sizeof(Configuration));
  for (char& b : bytes) b = static_cast<char>(rng());
  std::ofstream(m_dir / "random.cfg", std::ios::binary).write(bytes.data(), bytes.size());

  Configuration current{};
  std::memcpy(current.sys.device_alias, "GX-410-1", 8);
  const Configuration before = current;
  ui().answerFileDialog((m_dir / "random.cfg").string());
  bool seen = false, fits = false, noIsDefault = false;
  int rows = 0;
  apptest::onModal<RestoreConfirmDlg>([&](RestoreConfirmDlg* dlg) {
    seen = true;
    const QRect screen = dlg->screen()->availableGeometry();
    fits = dlg->frameGeometry().height() <= screen.height() &&
           dlg->frameGeometry().width() <= screen.width() && dlg->noButton()->isVisible() &&
           dlg->yesButton()->isVisible();
    noIsDefault = dlg->noButton()->isDefault() && !dlg->yesButton()->isDefault();
    rows = dlg->list()->topLevelItemCount();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dlg->focusWidget() ? dlg->focusWidget() : dlg, &press);
  });
  EXPECT_FALSE(appbackup::chooseRestore(nullptr, current));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(fits);
  EXPECT_TRUE(noIsDefault);
  EXPECT_GT(rows, 100);
  EXPECT_EQ(std::memcmp(&current, &before, sizeof current), 0) << "Return wrote the record";
}

TEST_F(RestoreBackupTest, TextFieldsShowTheirCharactersAndOtherBytesAsHex) {
  Configuration record{};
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
