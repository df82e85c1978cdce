// What a screen reader hears: every control that takes the focus by Tab has a name in Qt's
// accessibility tree, on the main window, the sheet's pages and the dialogs.
#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QToolBar>
#include <QToolButton>
#include <optional>

#include "app/CMainFrame.h"
#include "core/sequencer/CommandIds.h"
#include "firmware/CUpgradeFwDlg.h"
#include "monitors/CSessionListDlg.h"
#include "monitors/CUserListDlg.h"
#include "monitors/CWanIpDlg.h"
#include "pages/CLoginDlg.h"
#include "pages/CServerPickDlg.h"
#include "platform/Profile.h"
#include "platform/Socket.h"
#include "tests/desktop/SheetFixture.h"
#include "tests/support/TempDir.h"
#include "widgets/Controls.h"
#include "widgets/Edit.h"
#include "widgets/IpAddressCtrl.h"
#include "widgets/PropertySheet.h"

namespace desktop {
namespace {

QString accessibleName(QWidget* w) {
  // Qt returns null for an object without an accessibility interface; that counts as having no
  // name, and so does a name made of spaces.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name).trimmed() : QString();
}

// "class #id (parent #id)" of every control below root that Tab reaches and that has no name.
std::string unnamedFocusable(QWidget* root) {
  QStringList out;
  // The search goes down through all levels but leaves out root itself, so each widget found has a
  // parent to print.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // The focus policy is a set of flags, so this also matches StrongFocus, which includes
    // TabFocus. A widget with a focus proxy hands the focus on, so its own name is not asked for.
    if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
    // Asks whether the widget would show if root did, so hidden controls are skipped even while
    // root itself is not on screen.
    if (!w->isVisibleTo(root)) continue;
    if (accessibleName(w).isEmpty())
      out << QString("%1 #%2 in %3 #%4")
                 .arg(w->metaObject()->className(), w->objectName(),
                      w->parentWidget()->metaObject()->className(),
                      w->parentWidget()->objectName());
  }
  // An empty string means no control was found; otherwise the failure message lists the culprits,
  // one on each line.
  return out.join("\n").toStdString();
}

// Keeps the dialogs' sockets shut: nothing leaves the process.
class NoSockets {
 public:
  NoSockets() {
    plat::net::FaultHooks hooks;
    // Each attempt to open a socket gets INVALID_SOCKET, so the dialogs meet a failed open. The
    // hook stays in place until the destructor clears it.
    hooks.socket = []() -> std::optional<plat::SOCKET> { return plat::net::INVALID_SOCKET; };
    plat::net::setFaultHooks(hooks);
  }
  ~NoSockets() { plat::net::clearFaultHooks(); }
};

TEST_F(SheetTest, EveryFocusableControlOfEveryPageHasAnAccessibleName) {
  // Each page is shown before it is checked, since the search passes over controls that are not
  // visible within it.
  for (int i = 0; i < m_sheet->pageCount(); ++i) {
    QWidget* page = showPage(i);
    EXPECT_EQ(unnamedFocusable(page), "") << page->windowTitle().toStdString() << i;
  }
  // A second pass from the sheet itself also covers controls outside the pages, such as its
  // buttons.
  EXPECT_EQ(unnamedFocusable(m_sheet.get()), "");
}

TEST_F(SheetTest, AddressOctetsAndAdapterCellsAreNamedByTheirLabel) {
  auto* lanIp = qobject_cast<ui::IpAddressCtrl*>(control<QWidget>(showPage(kLocalPort), 1006));
  ASSERT_NE(lanIp, nullptr);
  // Fields count from 0 but the spoken octets from 1, so field 3 is "octet 4".
  EXPECT_EQ(accessibleName(lanIp->fieldEdit(0)), "IP Address, octet 1");
  EXPECT_EQ(accessibleName(lanIp->fieldEdit(3)), "IP Address, octet 4");
  auto* mask = qobject_cast<ui::IpAddressCtrl*>(control<QWidget>(m_sheet->activePage(), 1008));
  EXPECT_EQ(accessibleName(mask->fieldEdit(1)), "Subnet Mask IP address, octet 2");
}

TEST(Accessibility, DialogsNameEveryFocusableControl) {
  // Declared before the dialogs, these two are destroyed after them, so the socket hook is still
  // in place while the dialogs are built and torn down.
  vtest::ScopedUi ui;
  NoSockets quiet;
  CLoginDlg login(nullptr, nullptr);
  CServerPickDlg picker;
  CUpgradeFwDlg upgrade("192.168.0.1");
  CUserListDlg users;
  CSessionListDlg sessions;
  CWanIpDlg wan;
  for (QDialog* d :
       std::initializer_list<QDialog*>{&login, &picker, &upgrade, &users, &sessions, &wan}) {
    d->show();
    // Lets the events queued by show() run first, so that the names are read from a dialog that
    // has finished appearing.
    QApplication::processEvents();
    EXPECT_EQ(unnamedFocusable(d), "") << d->windowTitle().toStdString();
    d->hide();
  }
}

TEST(Accessibility, TheMainWindowNamesItsToolbarButtonsAndItsList) {
  TempDir dir("vornet-a11y");
  // Has to come before the frame is built, so that settings go to a file in the temporary folder.
  // The inner block destroys the frame before the path is reset below.
  plat::setProfilePath(dir.file("win.ini"));
  {
    vtest::ScopedUi ui;
    NoSockets quiet;
    CMainFrame frame;
    QApplication::processEvents();
    EXPECT_EQ(unnamedFocusable(&frame), "");
    for (unsigned id :
         {cmd::FindDevice, cmd::Configure, cmd::FactoryReset, cmd::WanIp, cmd::Exit}) {
      // widgetForAction gives null if the toolbar has no widget for the action, so the assertion
      // must come before the name is read.
      QWidget* b = frame.toolBar()->widgetForAction(frame.toolAction(id));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(accessibleName(b), QString::fromStdString(cmd::toolTip(id)));
    }
  }
  plat::setProfilePath("");
}

}  // namespace
}  // namespace desktop
