// A write or a factory reset whose automatic backup cannot be made: the operator is asked, and
// the answer decides; No on the sheet's Save keeps the sheet and its edits.
#include <QCheckBox>
#include <fstream>

#include "pages/CConfigure.h"
#include "tests/support/qt/E2eAppFixture.h"
#include "widgets/PropertySheet.h"

namespace e2e {
namespace {

const Bytes kFactoryResetGw1 = hex("7E FF E1 88 00 50 BA 00 00 01 09 00");
const char kResetQuestion[] =
    "The configuration could not be backed up (the device did not answer the configuration "
    "read). Reset without a backup?";

class BackupQuestion : public E2eApp {
 protected:
  void SetUp() override {
    E2eApp::SetUp();
    if (IsSkipped()) return;
    plat::useVirtualClock(true, 100);
  }
  // Factory Reset confirmed with OK; `answer` for the question that follows. Waits until the
  // reset's restart wait and re-discovery have ended, or the question was answered No.
  void factoryReset(plat::Answer answer) {
    ui().answerNext(plat::Answer::Ok);
    ui().answerNext(answer);
    view().onCommand(cmd::FactoryReset);
    if (answer == plat::Answer::Yes) {
      ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000));
      ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 30000));
    } else {
      ASSERT_TRUE(waitBoxes(2, 8000));
      apptest::spinQt([] { return false; }, 500);
    }
  }
};

TEST_F(BackupQuestion, AResetWhoseReadGoesUnansweredAsksAndResetsOnlyOnYes) {
  startLan({{"--restart-ms", "1000", "--fault", "loss=1,only=2"}});
  openView();
  ASSERT_TRUE(waitListed(1));

  // While the read runs: the wait cursor and a status text.
  ui().answerNext(plat::Answer::Ok);
  ui().answerNext(plat::Answer::No);
  view().onCommand(cmd::FactoryReset);
  ASSERT_TRUE(apptest::spinQt([&] { return !m_capture->requests(2).empty(); }, 3000));
  EXPECT_EQ(ui().waitCursorDepth(), 1);
  EXPECT_EQ(m_frame->statusText(), "Reading the configuration for its backup ... Please wait ...");
  ASSERT_TRUE(waitBoxes(2, 8000));
  apptest::spinQt([] { return false; }, 500);
  auto boxes = ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "You will lose setting of this device.");
  EXPECT_EQ(boxes[1].text, kResetQuestion);
  EXPECT_EQ(boxes[1].buttons, plat::Buttons::YesNo);
  EXPECT_EQ(ui().waitCursorDepth(), 0);
  EXPECT_EQ(m_frame->statusText(), "  ");
  EXPECT_EQ(m_capture->requests(2).size(), 9u);
  EXPECT_TRUE(m_capture->requests(9).empty()) << "No: nothing reset";
  EXPECT_EQ(list().itemCount(), 1);

  // Yes: the reset goes out once, as without a backup, and the restart wait follows.
  ui().clear();
  m_capture->clear();
  factoryReset(plat::Answer::Yes);
  auto resets = m_capture->requests(9);
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0].bytes, kFactoryResetGw1);
  ASSERT_EQ(ui().boxes().size(), 2u);
  EXPECT_EQ(ui().boxes()[1].text, kResetQuestion);
  EXPECT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 3000));
}

TEST_F(BackupQuestion, NoBackupFolderAsksBeforeTheResetAndBeforeTheSheetCloses) {
  startLan({{"--restart-ms", "1000"}});
  // The backups folder cannot be made: its parent is a file.
  std::ofstream(m_dir / "state-file") << "x";
  setenv("XDG_STATE_HOME", (m_dir / "state-file").c_str(), 1);
  openView();
  ASSERT_TRUE(waitListed(1));

  factoryReset(plat::Answer::No);
  auto boxes = ui().boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.find("The configuration could not be backed up ("), std::string::npos);
  EXPECT_NE(boxes[1].text.find("). Reset without a backup?"), std::string::npos) << boxes[1].text;
  EXPECT_EQ(boxes[1].buttons, plat::Buttons::YesNo);
  EXPECT_TRUE(m_capture->requests(9).empty());

  ui().clear();
  factoryReset(plat::Answer::Yes);
  EXPECT_EQ(m_capture->requests(9).size(), 1u);
  ASSERT_TRUE(apptest::spinQt([&] { return list().itemCount() == 1; }, 3000));

  // Save: No keeps the sheet open with its edit and sends nothing; Yes saves once.
  ui().clear();
  m_capture->clear();
  bool stayedOpen = false, editKept = false, savedOnYes = false;
  std::string question;
  apptest::onModal<ui::PropertySheet>([&](ui::PropertySheet* sheet) {
    auto* remote = sheet->activePage()->findChild<QCheckBox*>();
    ASSERT_NE(remote, nullptr);
    const bool was = remote->isChecked();
    remote->setChecked(!was);
    ui().answerNext(plat::Answer::No);
    EXPECT_FALSE(sheet->save());
    stayedOpen = sheet->isVisible() && sheet->result() != QDialog::Accepted;
    editKept = remote->isChecked() != was;
    if (!ui().boxes().empty()) question = ui().boxes().back().text;
    ui().answerNext(plat::Answer::Yes);
    savedOnYes = sheet->save();
  });
  view().onCommand(cmd::Configure);
  ASSERT_TRUE(apptest::spinQt([&] { return view().rediscoveryRunning(); }, 8000));
  ASSERT_TRUE(apptest::spinQt([&] { return !view().rediscoveryRunning(); }, 30000));
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(editKept);
  EXPECT_TRUE(savedOnYes);
  EXPECT_NE(question.find("). Save without a backup?"), std::string::npos) << question;
  EXPECT_EQ(ui().boxes().size(), 2u) << "asked once for each Save, not again before the write";
  EXPECT_EQ(m_capture->requests(3).size(), 1u);
}

}  // namespace
}  // namespace e2e
