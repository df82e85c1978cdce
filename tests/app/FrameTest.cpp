// The main frame: menus, toolbar, status bar, window placement, view modes.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QSizeGrip>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/CMainFrame.h"
#include "app/CTarnelView.h"
#include "app/DeviceListCtrl.h"
#include "app/WindowPlacement.h"
#include "platform/Profile.h"
#include "platform/Thread.h"
#include "tests/support/TempDir.h"
#include "tests/support/qt/AppHarness.h"

namespace fs = std::filesystem;

namespace {

// Drives the real main frame through Qt and compares what it shows with fixed texts, command
// numbers and sizes. Each test gets an empty profile file in its own temporary folder, and the
// frame is built on the first call of frame(), so a test can write settings beforehand or drop the
// frame and build it again to imitate a restart. Commands are addressed by number, the same number
// in the menus, on the toolbar and as the object name of an action. Free functions such as
// SetStatusText() take no frame, so a test creates the frame before it calls them.
class FrameTest : public ::testing::Test {
 protected:
  // The profile path must be set before the frame exists, or the frame would read its placement
  // from somewhere else. The clear() drops message boxes recorded by an earlier test.
  void SetUp() override {
    m_dir = m_tmp.path();
    plat::setProfilePath((m_dir / "win.ini").string());
    apptest::QtEnvironment::ui().clear();
  }
  // The frame goes first, so anything it may still write to the profile lands in the temporary
  // file and not at the path set afterwards.
  void TearDown() override {
    m_frame.reset();
    plat::setProfilePath("");
  }
  // Built on demand: after m_frame.reset() the next call makes a new frame, which reads the
  // profile afresh.
  CMainFrame& frame() {
    if (!m_frame) m_frame = std::make_unique<CMainFrame>();
    return *m_frame;
  }
  // Separators appear as "-", so one comparison checks the entries, their order and the grouping.
  static QStringList texts(const QList<QAction*>& actions) {
    QStringList out;
    for (QAction* a : actions) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
  }
  QMenu* menu(int index) { return frame().menuBar()->actions().at(index)->menu(); }
  QToolButton* button(unsigned id) {
    return qobject_cast<QToolButton*>(frame().toolBar()->widgetForAction(frame().toolAction(id)));
  }

  TempDir m_tmp{"vornet-frame"};
  fs::path m_dir;
  std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(FrameTest, MenusOfferTheFrameCommandsAndNeverUpgradeFirmware) {
  EXPECT_EQ(texts(frame().menuBar()->actions()), QStringList({"File(&F)", "View(&V)", "Help(&H)"}));
  EXPECT_EQ(texts(menu(0)->actions()),
            QStringList({"Find Device", "Configure", "Factory Reset", "-", "Exit(&X)"}));
  EXPECT_EQ(texts(menu(1)->actions()), QStringList({"Tool Bar(&T)", "Status Bar(&S)", "-",
                                                    "Small Icon", "Large Icon", "List", "Report"}));
  EXPECT_EQ(texts(menu(2)->actions()), QStringList({"About GX-410 Configuration(&I)..."}));
  // 32777 is Upgrade Firmware, which the device list's context menu does offer. The search by
  // object name also goes through the children of children, so the command cannot hide in a
  // submenu owned by the bar.
  EXPECT_EQ(frame().menuAction(32777), nullptr);
  EXPECT_EQ(frame().menuBar()->findChildren<QAction*>("32777").size(), 0);
  // Menu prompts show in the status bar: the text before the line break of the prompt string.
  EXPECT_EQ(frame().menuAction(32775)->statusTip(), "Configure the Specified Device");
  EXPECT_EQ(frame().menuAction(32778)->statusTip(), "Exit Application");
}

TEST_F(FrameTest, ToolbarHoldsResource175sButtonsWithPromptsAndToolTips) {
  QStringList ids, tips, prompts;
  for (QAction* a : frame().toolBar()->actions()) {
    // The object name of an action is its command number in decimal, which lets the test compare
    // order and identity in one list.
    ids << (a->isSeparator() ? QString("-") : a->objectName());
    if (!a->isSeparator()) {
      tips << a->toolTip();
      prompts << a->statusTip();
    }
  }
  EXPECT_EQ(ids, QStringList({"32774", "32775", "32779", "32776", "-", "32778"}));
  EXPECT_EQ(tips, QStringList({"Find", "Configure", "Factory Reset", "Wan IP", "Exit"}));
  EXPECT_EQ(prompts, QStringList({"Find All Devices", "Configure the Specified Device",
                                  "Factory Reset", "Wan IP Configuration", "Exit Application"}));
  EXPECT_EQ(frame().toolAction(32777), nullptr);
  EXPECT_EQ(frame().toolBar()->iconSize(), QSize(16, 16));
  EXPECT_FALSE(frame().toolAction(32774)->icon().isNull());
}

// A QMainWindow normally opens a menu here that lists its toolbars by title, and a toolbar without
// a title gives a blank entry. The test passes when no menu opens or when each entry has a text.
TEST_F(FrameTest, RightClickingTheBarsOpensNoMenuWithoutText) {
  frame().resize(400, 300);
  // The condition is never true, so this just lets Qt process events for 50 ms and lay out the
  // resized bars before positions are taken from them.
  apptest::spinQt([] { return false; }, 50);
  QToolBar* bar = frame().toolBar();
  // Right of the last button, and on the status bar: the places the frame's own menu would open.
  struct Place {
    const char* name;
    QWidget* widget;
    QPoint at;
  } places[] = {{"toolbar", bar, QPoint(bar->width() - 5, bar->height() / 2)},
                {"status bar", frame().statusBar(), QPoint(20, 5)}};
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    // Over a child widget the check would say nothing about the bar itself, so the point must hit
    // none.
    ASSERT_EQ(p.widget->childAt(p.at), nullptr) << "an empty part";
    QContextMenuEvent event(QContextMenuEvent::Mouse, p.at, p.widget->mapToGlobal(p.at));
    QApplication::sendEvent(p.widget, &event);
    apptest::spinQt([] { return false; }, 50);
    QWidget* popup = QApplication::activePopupWidget();
    if (auto* m = qobject_cast<QMenu*>(popup)) {
      for (QAction* a : m->actions()) EXPECT_FALSE(a->text().isEmpty()) << "an entry without text";
      // A popup left open would still be the active one at the next place.
      m->close();
    }
  }
}

TEST_F(FrameTest, EnableToolButtonGraysAndRestoresAButtonFromAnyThread) {
  ASSERT_NE(button(32775), nullptr);
  EnableToolButton(32775, 0);
  EXPECT_FALSE(button(32775)->isEnabled());
  // The menu and the toolbar hold separate actions for one command number, so graying one must
  // leave the other alone.
  EXPECT_TRUE(frame().menuAction(32775)->isEnabled()) << "only the toolbar button is grayed";
  EnableToolButton(32775, 1);
  EXPECT_TRUE(button(32775)->isEnabled());

  // From a worker, as the re-discovery worker does; joining serves its call.
  plat::Worker w([](plat::Worker&) { EnableToolButton(32779, 0); });
  w.join();
  EXPECT_FALSE(button(32779)->isEnabled());

  // User List has no button on this toolbar: nothing changes.
  std::vector<bool> before;
  // The states of all buttons are compared before and after, so a call that grays the wrong button
  // is noticed too.
  for (QAction* a : frame().toolBar()->actions()) before.push_back(a->isEnabled());
  EnableToolButton(32791, 0);
  std::vector<bool> after;
  for (QAction* a : frame().toolBar()->actions()) after.push_back(a->isEnabled());
  EXPECT_EQ(before, after);
}

TEST_F(FrameTest, SetStatusTextShowsInPaneZero) {
  // Creates the frame; the call below takes no frame and needs one to show its text in.
  frame();
  SetStatusText("Device Saving ... Please wait for a while ...");
  EXPECT_EQ(frame().statusText(), "Device Saving ... Please wait for a while ...");
  EXPECT_EQ(frame().statusBar()->objectName(), "59393");
  // Blank text must arrive unchanged, neither trimmed nor taken for an empty one.
  SetStatusText("  ");
  EXPECT_EQ(frame().statusText(), "  ");
}

// What pane 0 has to show it: its own label, or the bar less its permanent widgets when the
// text is a temporary message.
int paneWidthFor(QStatusBar* bar, const QString& text) {
  // A visible label that carries exactly this text is the pane itself, so its inner width is the
  // answer and the rest is skipped.
  for (QLabel* l : bar->findChildren<QLabel*>())
    if (l->isVisible() && l->text() == text) return l->contentsRect().width();
  int width = bar->contentsRect().width();
  // Otherwise the direct children take their share: a bar 300 wide with one visible child of 60
  // leaves 240. The size grip is not subtracted.
  for (QWidget* w : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible() && !qobject_cast<QSizeGrip*>(w)) width -= w->width();
  return width;
}

TEST_F(FrameTest, StatusTextsShowWholeAtTheDefaultSizeAndOutlastAHover) {
  frame();
  ASSERT_TRUE(apptest::spinQt([&] { return frame().isVisible(); }, 2000));
  apptest::spinQt([] { return false; }, 100);
  // The widths below mean something only at the default size, which the frame takes because the
  // profile is empty.
  ASSERT_EQ(frame().frameGeometry().width(), 300);
  QStatusBar* bar = frame().statusBar();
  const QFontMetrics metrics(bar->font());
  QStringList texts{"Device Saving ... Please wait for a while ..."};
  for (QAction* a : frame().toolBar()->actions())
    if (!a->isSeparator()) texts << a->statusTip();
  for (const QString& text : texts) {
    SCOPED_TRACE(text.toStdString());
    SetStatusText(text.toStdString());
    apptest::spinQt([] { return false; }, 30);
    // Compares the room with the width of the text in the bar's own font, so a text that would be
    // cut off fails whatever font the machine has.
    EXPECT_GE(paneWidthFor(bar, text), metrics.horizontalAdvance(text));
  }
  // The interface choice has left the bar for the Find Device button's menu.
  ASSERT_NE(frame().interfaceBox(), nullptr);
  EXPECT_FALSE(bar->isAncestorOf(frame().interfaceBox()));
  ASSERT_NE(button(32774)->menu(), nullptr);
  EXPECT_EQ(button(32774)->popupMode(), QToolButton::MenuButtonPopup);

  // The pointer passes over Find and leaves: the reason is still there.
  const QString reason = "No IPv4 interface is up (chosen: eth9)";
  SetStatusText(reason.toStdString());
  // A widget with a status tip sends it to the bar on Enter and sends an empty one on Leave. That
  // must not wipe out the text set before.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(button(32774), &enter);
  QApplication::sendEvent(button(32774), &leave);
  apptest::spinQt([] { return false; }, 30);
  EXPECT_EQ(frame().statusText(), reason);
  EXPECT_GE(paneWidthFor(bar, reason), 1) << "shown, not covered";
}

// Relative luminance and the contrast ratio of two colours, as for readable text.
double luminance(QColor c) {
  // Undoes the sRGB curve for a channel from 0 to 1, with a straight line near black and a power
  // above it: 45 of 255 is 0.176 and becomes about 0.026.
  auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
}
// The order of the colours does not matter. Equal colours give 1, and black on white gives 1.05 /
// 0.05 = 21, the highest value.
double contrast(QColor a, QColor b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Each toolbar icon's outline, its opaque pixels next to a clear one, stands out from the
// toolbar's background in the usual light palette and in a dark one.
TEST_F(FrameTest, ToolbarIconsKeepTheirOutlineInALightAndADarkPalette) {
  QPalette dark;
  for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
    dark.setColor(role, QColor(45, 45, 48));
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    dark.setColor(role, QColor(230, 230, 230));
  // The list copies the frame's original palette before the loop starts, so setting a palette
  // inside the loop does not change it.
  for (const QPalette& palette : {frame().palette(), dark}) {
    frame().setPalette(palette);
    apptest::spinQt([] { return false; }, 30);
    const QImage bar = frame().toolBar()->grab().toImage();
    // Sampled near the right end at half height, beyond the buttons, so it is the bar's painted
    // colour and not the one the palette asks for.
    const QColor background = bar.pixelColor(bar.width() - 2, bar.height() / 2);
    SCOPED_TRACE(background.name().toStdString());
    for (QAction* a : frame().toolBar()->actions()) {
      if (a->isSeparator()) continue;
      SCOPED_TRACE(a->toolTip().toStdString());
      const QImage icon = a->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
      // Points outside the image count as clear, so a solid pixel on the icon's border belongs to
      // the outline. The bounds must be tested before pixel() is called.
      auto solid = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < icon.width() && y < icon.height() &&
               qAlpha(icon.pixel(x, y)) >= 200;
      };
      int edge = 0, seen = 0;
      for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
          if (!solid(x, y)) continue;
          // A pixel with four solid neighbours lies inside the shape and is skipped; diagonal
          // neighbours are not looked at.
          if (solid(x - 1, y) && solid(x + 1, y) && solid(x, y - 1) && solid(x, y + 1)) continue;
          ++edge;
          // Over the toolbar as the button paints it.
          const QColor c = icon.pixelColor(x, y);
          // Ordinary alpha blending: a pixel with alpha 204 has k = 0.8 and shows 80 percent of
          // its own colour and 20 percent of the background.
          const double k = c.alphaF();
          const QColor over = QColor::fromRgbF(c.redF() * k + background.redF() * (1 - k),
                                               c.greenF() * k + background.greenF() * (1 - k),
                                               c.blueF() * k + background.blueF() * (1 - k));
          if (contrast(over, background) >= 2.0) ++seen;
        }
      // Without this an icon with no solid pixel would pass, since 0 >= 0 holds in the next check.
      ASSERT_GT(edge, 0);
      // Asks for 70 percent in whole numbers, without rounding: of 40 outline pixels 28 are
      // enough, as 280 >= 280.
      EXPECT_GE(seen * 10, edge * 7) << seen << " of " << edge << " outline pixels stand out";
    }
  }
}

TEST_F(FrameTest, ToolBarAndStatusBarCommandsToggleThemAndTheirCheckMarks) {
  frame().onCommand(59392);
  EXPECT_FALSE(frame().toolBar()->isVisible());
  EXPECT_FALSE(frame().menuAction(59392)->isChecked());
  frame().onCommand(59393);
  EXPECT_FALSE(frame().statusBar()->isVisible());
  EXPECT_FALSE(frame().menuAction(59393)->isChecked());
  frame().onCommand(59392);
  EXPECT_TRUE(frame().toolBar()->isVisible());
  EXPECT_TRUE(frame().menuAction(59392)->isChecked());
}

// ---- placement ----

struct PlacementCase {
  const char* name;
  // Profile keys with their raw text. A key that is left out is absent from the file, so its
  // default applies.
  std::vector<std::pair<const char*, const char*>> stored;
  // The values stand in the order left, top, width, height, unlike the order in which the frame
  // writes them.
  WindowPlacement expected;
};

TEST_F(FrameTest, PlacementIsReadWithItsDefaultsAndTheTopRule) {
  const PlacementCase cases[] = {
      {"first run", {}, {0, 0, 300, 300}},
      {"top 3000 resets all four",
       {{"top", "3000"}, {"left", "500"}, {"width", "640"}},
       {0, 0, 300, 300}},
      {"negative top resets", {{"top", "-1"}, {"left", "40"}}, {0, 0, 300, 300}},
      {"top 2999 is kept",
       {{"top", "2999"}, {"left", "10"}, {"width", "400"}, {"height", "350"}},
       {10, 2999, 400, 350}},
      {"non-numeric counts as 0", {{"width", "abc"}, {"left", "12px"}}, {12, 0, 0, 300}},
      {"other values as they are", {{"left", "-50"}, {"height", "9000"}}, {-50, 0, 300, 9000}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases leave their keys in the file, so without this a later case would see values that it
    // does not list.
    fs::remove(m_dir / "win.ini");
    for (auto [k, v] : c.stored) plat::writeProfileString("ostra_tl3300", k, v);
    WindowPlacement p = readWindowPlacement();
    EXPECT_EQ(p.left, c.expected.left);
    EXPECT_EQ(p.top, c.expected.top);
    EXPECT_EQ(p.width, c.expected.width);
    EXPECT_EQ(p.height, c.expected.height);
  }
}

// The table above checks the reading function; this one checks that the frame obeys it. The values
// have to be written before the first call of frame(), which opens the window.
TEST_F(FrameTest, StoredTopOf3000OpensAtTheOriginWith300By300) {
  plat::writeProfileString("ostra_tl3300", "top", "3000");
  plat::writeProfileString("ostra_tl3300", "left", "500");
  plat::writeProfileString("ostra_tl3300", "width", "700");
  plat::writeProfileString("ostra_tl3300", "height", "500");
  EXPECT_EQ(frame().pos(), QPoint(0, 0));
  EXPECT_EQ(frame().frameGeometry().size(), QSize(300, 300));
  EXPECT_TRUE(frame().isVisible());
}

TEST_F(FrameTest, PlacementSurvivesARestartOfTheProgram) {
  frame().move(120, 80);
  frame().resize(420, 360);
  // The window system may carry out a move later, so the test waits for it before it records the
  // geometry.
  ASSERT_TRUE(apptest::spinQt([&] { return frame().pos() == QPoint(120, 80); }, 2000));
  const QSize outer = frame().frameGeometry().size();  // the window's size, frame included
  frame().onCommand(32778);  // Exit closes the frame, which writes its placement
  EXPECT_FALSE(frame().isVisible());
  // Drops the closed frame, so that frame() below builds a new one from the saved file, as a
  // restart would.
  m_frame.reset();

  std::ifstream in(m_dir / "win.ini");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string ini = ss.str();
  EXPECT_NE(ini.find("[ostra_tl3300]"), std::string::npos) << ini;
  // Written in the order width, height, left, top.
  size_t w = ini.find("width=" + std::to_string(outer.width())),
         h = ini.find("height=" + std::to_string(outer.height())), l = ini.find("left=120"),
         t = ini.find("top=80");
  // These checks must come before the comparisons: npos is the largest size_t, so a missing "top="
  // would still satisfy l < t.
  ASSERT_NE(w, std::string::npos) << ini;
  ASSERT_NE(h, std::string::npos) << ini;
  ASSERT_NE(l, std::string::npos) << ini;
  ASSERT_NE(t, std::string::npos) << ini;
  // The positions in the file stand for the order of writing.
  EXPECT_LT(w, h);
  EXPECT_LT(h, l);
  EXPECT_LT(l, t);

  EXPECT_EQ(frame().pos(), QPoint(120, 80));
  // The file holds the outer size while resize() and size() exclude the window's frame, so
  // equality shows that reopening does not make the window grow or shrink by its borders.
  EXPECT_EQ(frame().size(), QSize(420, 360));
}

// ---- view modes ----

TEST_F(FrameTest, ViewModesReplaceTheListModeAndCheckOnlyTheChosenItem) {
  CTarnelView* view = frame().view();
  DeviceListCtrl* list = view->list();
  list->insertItem("GX-410-1");
  list->setItemText(0, 1, "192.168.0.1");
  list->insertItem("GX-410-2");
  list->setItemText(1, 1, "192.168.0.2");
  // The second item is selected, so a view that falls back to the first one or to none is noticed
  // after each switch.
  list->selectItem(1);
  const unsigned modes[] = {59408, 59409, 59410, 32772};
  // The list starts in report mode, yet no item is checked until a mode has been chosen.
  for (unsigned id : modes) EXPECT_FALSE(frame().menuAction(id)->isChecked()) << id;
  EXPECT_EQ(view->viewMode(), 1);
  EXPECT_TRUE(qobject_cast<QTreeView*>(list->currentView()));

  struct Case {
    unsigned id;
    // The sequence starts by choosing the mode already in use, which must still set the check
    // mark, then visits the other three and comes back to the report.
    int mode;
  } cases[] = {{32772, 1}, {59410, 3}, {59408, 2}, {59409, 0}, {32772, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    view->onCommand(c.id);
    EXPECT_EQ(view->viewMode(), c.mode);
    for (unsigned id : modes) EXPECT_EQ(frame().menuAction(id)->isChecked(), id == c.id) << id;
    EXPECT_EQ(list->itemCount(), 2);
    EXPECT_EQ(list->firstSelected(), 1);
    EXPECT_EQ(list->itemText(1, 0), "GX-410-2");
    // Mode 1 is the one shown by a tree view. The others are list views told apart by their
    // settings: 0 has large icons, while 2 and 3 both have small ones and differ in flow, by rows
    // for 2 and by columns for 3.
    if (c.mode == 1) {
      EXPECT_TRUE(qobject_cast<QTreeView*>(list->currentView()));
    } else {
      auto* lv = qobject_cast<QListView*>(list->currentView());
      ASSERT_TRUE(lv);
      EXPECT_EQ(lv->viewMode(), c.mode == 0 ? QListView::IconMode : QListView::ListMode);
      EXPECT_EQ(lv->iconSize(), c.mode == 0 ? QSize(32, 32) : QSize(16, 16));
      EXPECT_EQ(lv->flow(), c.mode == 3 ? QListView::TopToBottom : QListView::LeftToRight);
    }
  }
}

TEST_F(FrameTest, TheListHasItsTwoColumnsAndTheGatewayIconInBothSizes) {
  DeviceListCtrl* list = frame().view()->list();
  QTreeView* report = list->reportView();
  EXPECT_EQ(report->model()->headerData(0, Qt::Horizontal).toString(), "Device Name");
  EXPECT_EQ(report->model()->headerData(1, Qt::Horizontal).toString(), "IP Address");
  EXPECT_EQ(report->columnWidth(0), 100);
  EXPECT_EQ(report->columnWidth(1), 100);
  EXPECT_EQ(report->selectionMode(), QAbstractItemView::SingleSelection);
  list->insertItem("GX-410-1");
  QIcon icon = list->model()->item(0, 0)->icon();
  ASSERT_FALSE(icon.isNull());
  // Both sizes must be in the one icon, because the large icon view asks for 32 pixels and the
  // other list modes for 16.
  QList<QSize> sizes = icon.availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

TEST_F(FrameTest, ContextMenuOffersEveryDeviceCommand) {
  // Three parallel lists: the entries at one position belong to the same action, so a new command
  // needs its number, prompt and name at the same place in each.
  QStringList ids, prompts, names;
  for (QAction* a : frame().view()->contextMenu()->actions()) {
    ids << a->objectName();
    prompts << a->statusTip();
    names << a->text();
  }
  EXPECT_EQ(ids, QStringList({"32775", "32776", "32777", "32779", "32791", "32797", "32800",
                              "32808", "32804", "32810", "32811"}));
  EXPECT_EQ(prompts,
            QStringList({"Configure the Specified Device", "Wan IP Configuration",
                         "Upgrade the Firware", "Factory Reset", "User List", "Session List",
                         "Save Configure To File", "Read Configure from File", "Ping",
                         "Save the Device's Configuration Record to a File",
                         "Write a Saved Configuration Record to the Device"}));
  EXPECT_EQ(names,
            QStringList({"Configure", "WAN IP", "Upgrade Firmware", "Factory Reset", "User List",
                         "Session List", "Save Configure To File", "Read Configure from File",
                         "Ping", "Back Up Configuration…", "Restore Configuration…"}));

  // The new entries reach their commands: with an empty list, the selection step answers.
  for (const char* id : {"32777", "32791", "32797", "32810", "32811"}) {
    SCOPED_TRACE(id);
    // Boxes are collected across triggers, so the count of one below holds only after the earlier
    // ones are dropped.
    apptest::QtEnvironment::ui().clear();
    frame().view()->contextMenu()->findChild<QAction*>(id)->trigger();
    auto boxes = apptest::QtEnvironment::ui().boxes();
    // Stops here when no box came up, as reading the first element of an empty list would be
    // undefined.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Have to select one device");
  }
}

}  // namespace
