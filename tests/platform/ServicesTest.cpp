/*
 * Checks the scripted user interface, the ordinary use of the profile file and the starting of
 * programs. The interface tests queue answers on a ScopedUi, make calls through plat, then read
 * back what was recorded. The profile and process tests work on files in temporary folders and
 * compare results or file contents. They also change process-wide state, the profile path or PATH,
 * and set it again before they end, so they must not run beside other threads that use it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/Ui.h"
#include "tests/support/ScopedUi.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(ScriptedUi, RecordsTextCaptionIconAndAnswersFromTheScript) {
  vtest::ScopedUi ui;
  ui->answerNext(plat::Answer::Cancel);
  EXPECT_EQ(plat::messageBox(nullptr, "You will lose setting of this device.", "Factory Reset",
                             plat::Icon::Exclamation, plat::Buttons::OkCancel),
            plat::Answer::Cancel);
  EXPECT_EQ(plat::messageBox(nullptr, "Incorrect password ", "", plat::Icon::Stop),
            plat::Answer::Ok);  // script spent: OK
  auto boxes = ui->boxes();
  // The size is asserted because the indexing below would run past the end of a shorter list.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "You will lose setting of this device.");
  EXPECT_EQ(boxes[0].caption, "Factory Reset");
  EXPECT_EQ(boxes[0].icon, plat::Icon::Exclamation);
  EXPECT_EQ(boxes[0].buttons, plat::Buttons::OkCancel);
  EXPECT_EQ(boxes[1].caption, "Vornet");  // no caption of its own: the application title
  EXPECT_EQ(boxes[1].icon, plat::Icon::Stop);
}

// One answer is scripted for two requests, and the cancelled one must be recorded too.
TEST(ScriptedUi, FileDialogsAreAnsweredAndRecorded) {
  vtest::ScopedUi ui;
  ui->answerFileDialog("/tmp/out.txt");
  plat::FileDialogRequest req;
  req.save = true;
  req.suggestedName = "TLxx_Setting.txt";
  EXPECT_EQ(plat::ui().fileDialog(req), std::optional<std::string>("/tmp/out.txt"));
  EXPECT_EQ(plat::ui().fileDialog(req), std::nullopt);  // nothing scripted: cancelled
  ASSERT_EQ(ui->fileDialogs().size(), 2u);
  EXPECT_EQ(ui->fileDialogs()[0].suggestedName, "TLxx_Setting.txt");
  EXPECT_TRUE(ui->fileDialogs()[0].save);
}

// Depth goes 1, 2 with the two begins, and 1, 0 with the first two ends. A restore leaves the
// depth alone and counts only while it is above zero, so of the three restores one is counted.
TEST(ScriptedUi, WaitCursorNestsAndCountsRestores) {
  vtest::ScopedUi ui;
  plat::ui().restoreWaitCursor();  // no wait under way: nothing to restore
  plat::ui().beginWaitCursor();
  plat::ui().beginWaitCursor();
  plat::ui().restoreWaitCursor();
  plat::ui().endWaitCursor();
  EXPECT_EQ(ui->waitCursorDepth(), 1);
  EXPECT_EQ(ui->waitCursorRestores(), 1);
  plat::ui().endWaitCursor();
  plat::ui().endWaitCursor();  // an extra end does not go below zero
  EXPECT_EQ(ui->waitCursorDepth(), 0);
  plat::ui().restoreWaitCursor();
  EXPECT_EQ(ui->waitCursorRestores(), 1);
}

TEST(Profile, StringsRoundTripAndDefaultsApply) {
  TempDir tmp("vornet-profile");
  const fs::path dir = tmp.path();
  // The folder sub does not exist yet: reading then gives the default, and the first write has to
  // create it.
  plat::setProfilePath((dir / "sub" / "win.ini").string());
  EXPECT_EQ(plat::getProfileString("ostra_tl3300", "top", "0"), "0");
  ASSERT_TRUE(plat::writeProfileString("ostra_tl3300", "width", "640"));
  ASSERT_TRUE(plat::writeProfileString("other", "top", "7"));
  ASSERT_TRUE(plat::writeProfileString("ostra_tl3300", "top", "120"));
  ASSERT_TRUE(plat::writeProfileString("ostra_tl3300", "width", "641"));
  EXPECT_EQ(plat::getProfileString("ostra_tl3300", "width", "300"), "641");
  EXPECT_EQ(plat::getProfileString("ostra_tl3300", "top", "0"), "120");
  EXPECT_EQ(plat::getProfileString("other", "top", "0"), "7");
  std::ifstream in(dir / "sub" / "win.ini");
  std::string all((std::istreambuf_iterator<char>(in)), {});
  // A rewritten key keeps its place, so width stays first with its new value. The later top joins
  // the existing section, ahead of [other], instead of opening a second one.
  EXPECT_EQ(all, "[ostra_tl3300]\nwidth=641\ntop=120\n[other]\ntop=7\n");
  // Nothing that would break a line or a key is written.
  EXPECT_FALSE(plat::writeProfileString("ostra_tl3300", "top", "1\n[evil]\nx=1"));
  // Written out, this would be a=b=1, which no longer tells where the key ends.
  EXPECT_FALSE(plat::writeProfileString("ostra_tl3300", "a=b", "1"));
  EXPECT_FALSE(plat::writeProfileString("ostra_tl3300", "", "1"));
  EXPECT_FALSE(plat::writeProfileString("x]\r\n[y", "top", "1"));
  EXPECT_EQ(plat::getProfileString("ostra_tl3300", "top", "0"), "120");
  std::ifstream again(dir / "sub" / "win.ini");
  // Refused writes must leave the file the same byte for byte, not just the one key read above.
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), all);
  plat::setProfilePath("");
}

TEST(Process, WinExecResults) {
  TempDir tmp("vornet-exec");
  const fs::path dir = tmp.path();
  fs::path script = dir / "QPingFake";
  { std::ofstream(script) << "#!/bin/sh\nexit 0\n"; }
  // The script's stream was closed by its own block, which matters because Linux refuses to
  // execute a file still open for writing.
  fs::permissions(script, fs::perms::owner_all);
  fs::path notExec = dir / "QPingData";
  // This file gets no execute permission: it is found by name but cannot be started, which must be
  // told apart from a missing file.
  std::ofstream(notExec) << "not a program";
  // PATH is copied because setenv may invalidate the pointer that getenv returned.
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir.c_str(), 1);
  struct Case {
    std::string line;
    unsigned expected;
  } cases[] = {
      {"QPingFake", plat::EXEC_STARTED},
      {"QPingFake -t 192.168.0.1", plat::EXEC_STARTED},
      {"QPing-absent-here", plat::EXEC_FILE_NOT_FOUND},
      {(dir / "missing-dir" / "QPing").string(), plat::EXEC_PATH_NOT_FOUND},
      {(dir / "QPing").string(), plat::EXEC_FILE_NOT_FOUND},
      {"QPingData", plat::EXEC_BAD_FORMAT},
  };
  // With an explicit path, a missing folder and a missing file in an existing folder give
  // different results.
  for (auto& c : cases) EXPECT_EQ(plat::winExec(c.line), c.expected) << c.line;
  EXPECT_GT(plat::winExec("QPingFake"), 31u);
  setenv("PATH", oldPath.c_str(), 1);
}

TEST(Process, TheProgramsOwnFolderComesBeforeThePath) {
  TempDir tmp("vornet-execorder");
  const fs::path dir = tmp.path();
  // The process number keeps test runs at the same time from sharing a file in the program's
  // folder, which is not temporary.
  const std::string name = "vornet-execprobe-" + std::to_string(getpid());
  const fs::path own = fs::path(plat::programFolder()) / name;
  const fs::path onPath = dir / name;
  const fs::path marker = dir / "marker";
  for (auto [file, who] : {std::pair{own, "own"}, std::pair{onPath, "path"}}) {
    // Both scripts have the same name and write their own word to the file passed as the first
    // argument, so the marker tells which one ran.
    std::ofstream(file) << "#!/bin/sh\necho " << who << " > \"$1\"\n";
    fs::permissions(file, fs::perms::owner_all);
  }
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", dir.c_str(), 1);
  EXPECT_GT(plat::winExec(name + " " + marker.string()), 31u);
  setenv("PATH", oldPath.c_str(), 1);
  std::string who;
  // Waits about two seconds at most. The shell creates the marker before echo fills it, so an
  // empty line means trying again.
  for (int i = 0; i < 200 && who.empty(); ++i) {  // the program runs on its own: wait, bounded
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(marker);
    std::getline(in, who);
  }
  EXPECT_EQ(who, "own");
  // This copy lies outside the temporary folder and must be removed by hand; the checks above are
  // EXPECTs, so a failed one does not skip this.
  fs::remove(own);
}

}  // namespace
