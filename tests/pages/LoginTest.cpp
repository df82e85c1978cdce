/*
 * Checks when the login prompt is skipped, how a typed password is compared and what the caller
 * gets back. The expected password comes from the device list entry that registerDevice creates,
 * not from the configuration record. Some tests work on a CLoginDlg directly, while those for
 * PromptLogin need whenModal to answer the dialog. Control 1 submits the password and control 2
 * gives up.
 */
#include <QApplication>
#include <QPushButton>

#include "pages/CLoginDlg.h"
#include "pages/Selection.h"
#include "tests/pages/PagesFixture.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"

namespace vtest {
namespace {

class LoginTest : public PagesTest {};

const Box kIncorrect{"Incorrect password ", "Vornet", plat::Icon::Exclamation};

TEST_F(LoginTest, NoPasswordOrNoGatewayGrantsWithoutPrompt) {
  // The record still holds "ab12"; only the list entry has an empty password, and that is enough
  // to let the caller in.
  registerDevice("");
  EXPECT_EQ(PromptLogin(), 1);
  g_selectedIndex = 3;  // no such row
  EXPECT_EQ(PromptLogin(), 1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LoginTest, TypedPasswordMatchedExactly) {
  struct Case {
    const char* stored;
    const char* typed;
    bool accepted;
  };
  // Entry stops at six characters, so "abc1234" becomes "abc123" and matches. "ab12x" fits in
  // whole and is refused for its extra character.
  const Case cases[] = {
      {"ab12", "ab12", true},      {"ab12", "AB12", false},  {"ab12", "ab1", false},
      {"ab12", "", false},         {"ab12", "ab12x", false}, {"abc123", "abc123", true},
      {"abc123", "abc1234", true},  // the seventh character is not taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.typed);
    m_ui->clear();
    registerDevice(c.stored);
    CLoginDlg dlg;
    dlg.show();
    auto* edit = control<ui::Edit>(&dlg, 1007);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    typeText(edit, c.typed);
    EXPECT_LE(edit->text().size(), 6);
    control<QPushButton>(&dlg, 1)->click();
    if (c.accepted) {
      EXPECT_EQ(dlg.result(), QDialog::Accepted);
      EXPECT_TRUE(boxes().empty());
    } else {
      EXPECT_TRUE(dlg.isVisible());
      // 0 is also the result of a dialog nobody has finished yet, so the visibility check is what
      // shows that it stayed open.
      EXPECT_EQ(dlg.result(), 0);
      EXPECT_EQ(edit->text(), QString(c.typed).left(6));
      expectBoxes({kIncorrect});
    }
  }
}

// The typed password is compared as Windows-1252 bytes: "€1" opens the stored bytes 80 31, and a
// character the encoding cannot hold opens nothing (not the "?1" a stand-in would give).
TEST_F(LoginTest, TypedPasswordComparedAsWindows1252Bytes) {
  struct Case {
    const char* stored;
    QString typed;
    bool accepted;
  };
  const Case cases[] = {
      {"\x80\x31", QString::fromUtf8("€1"), true},
      {"\xFC\x31", QString::fromUtf8("ü1"), true},
      {"?1", QString::fromUtf8("Ω1"), false},
      {"?1", QString::fromUtf8("€1"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    m_ui->clear();
    registerDevice(c.stored);
    CLoginDlg dlg;
    dlg.show();
    typeText(control<ui::Edit>(&dlg, 1007), c.typed);
    control<QPushButton>(&dlg, 1)->click();
    EXPECT_EQ(dlg.result(), c.accepted ? QDialog::Accepted : 0);
    if (c.accepted)
      EXPECT_TRUE(boxes().empty());
    else
      expectBoxes({kIncorrect});
  }
}

TEST_F(LoginTest, RefusalAllowsAnotherTry) {
  CLoginDlg dlg;
  dlg.show();
  EXPECT_EQ(dlg.windowTitle(), "Login");
  auto* edit = control<ui::Edit>(&dlg, 1007);
  for (const char* wrong : {"x", "ab13", "AB12"}) {
    // typeText clears the field first, so no attempt adds to the one before.
    typeText(edit, wrong);
    control<QPushButton>(&dlg, 1)->click();
  }
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(boxes().size(), 3u);
  typeText(edit, "ab12");
  control<QPushButton>(&dlg, 1)->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(LoginTest, PromptLoginRunsTheDialogModally) {
  // The answer is arranged beforehand because PromptLogin does not return until the dialog closes.
  whenModal([](QWidget* dlg) {
    typeText(control<ui::Edit>(dlg, 1007), "ab12");
    control<QPushButton>(dlg, 1)->click();
  });
  EXPECT_EQ(PromptLogin(), 1);

  whenModal([](QWidget* dlg) {
    typeText(control<ui::Edit>(dlg, 1007), "wrong");
    // Giving up skips the comparison: the wrong text raises no box, and PromptLogin returns 0.
    control<QPushButton>(dlg, 2)->click();
  });
  const Bytes before = recordBytes();
  EXPECT_EQ(PromptLogin(), 0);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(recordBytes(), before);
}

}  // namespace
}  // namespace vtest
