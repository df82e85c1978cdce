#include "app/CMainFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

#include "app/CTarnelView.h"
#include "app/Icons.h"
#include "app/WindowPlacement.h"
#include "core/sequencer/CommandIds.h"
#include "link/NetInterfaces.h"
#include "platform/Dispatcher.h"
#include "platform/Profile.h"
#include "platform/Socket.h"
#include "widgets/Controls.h"

namespace {
CMainFrame* g_frame = nullptr;

const char kNetworkSection[] = "Network";
const char kInterfaceKey[] = "Interface";
const char kAllInterfaces[] = "All interfaces";

// Reads the interfaces again right before its list opens.
class InterfaceBox : public QComboBox {
 public:
  InterfaceBox(QWidget* parent, std::function<void()> refresh)
      : QComboBox(parent), m_refresh(std::move(refresh)) {}
  void showPopup() override {
    m_refresh();
    QComboBox::showPopup();
  }

 private:
  std::function<void()> m_refresh;
};
}  // namespace

CMainFrame::CMainFrame() {
  setObjectName("CMainFrame");
  setWindowTitle("Norvik GX-410 - Setup");
  buildMenus();

  QStatusBar* bar = new QStatusBar(this);
  ui::setControlId(bar, cmd::StatusBar);
  setStatusBar(bar);
  // Pane 0 is a label of its own: a hover's prompt covers it only while the pointer is there,
  // so a status text (a not-found reason, the restart wait) is still there afterwards.
  m_statusPane = new QLabel(bar);
  m_statusPane->setObjectName("statusPane");
  m_statusPane->setAccessibleName("Status");
  m_statusPane->setTextFormat(Qt::PlainText);
  m_statusPane->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks are the bar's
  // Its width is the bar's, whatever the text: a new text never lays the bar out again, which
  // would wait for the event loop that a restart wait keeps busy.
  m_statusPane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(m_statusPane, 1);

  buildToolBar();
  buildInterfaceBox();
  g_frame = this;

  applyPlacement();

  // The File menu never offers Upgrade Firmware; its handler stays with the view.
  if (QAction* upgrade = menuAction(cmd::UpgradeFirmware)) {
    if (auto* menu = qobject_cast<QWidget*>(upgrade->parent())) menu->removeAction(upgrade);
    m_menuActions.erase(cmd::UpgradeFirmware);
    delete upgrade;
    menuBar()->update();
  }

  m_view = new CTarnelView(this);
  setCentralWidget(m_view);
}

CMainFrame::~CMainFrame() {
  // The view goes first, while the frame it reports to still exists.
  delete m_view;
  m_view = nullptr;
  if (g_frame == this) g_frame = nullptr;
}

CMainFrame* CMainFrame::instance() { return g_frame; }

QAction* CMainFrame::addMenuCommand(QMenu* menu, unsigned id) {
  QAction* a = menu->addAction(QString::fromStdString(cmd::menuText(id)));
  ui::setControlId(a, id);
  a->setStatusTip(QString::fromStdString(cmd::statusPrompt(id)));
  connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
  m_menuActions[id] = a;
  return a;
}

void CMainFrame::buildMenus() {
  constexpr unsigned kSeparator = 0;
  QMenu* file = menuBar()->addMenu("File(&F)");
  for (unsigned id : {cmd::FindDevice, cmd::Configure, cmd::UpgradeFirmware, cmd::FactoryReset,
                      kSeparator, cmd::Exit}) {
    if (id == kSeparator)
      file->addSeparator();
    else
      addMenuCommand(file, id);
  }

  QMenu* view = menuBar()->addMenu("View(&V)");
  for (unsigned id : {cmd::ToolBar, cmd::StatusBar}) {
    QAction* bar = addMenuCommand(view, id);
    bar->setCheckable(true);
    bar->setChecked(true);
  }
  view->addSeparator();
  for (unsigned id : {cmd::ViewSmallIcon, cmd::ViewLargeIcon, cmd::ViewList, cmd::ViewReport}) {
    // Checkable, but nothing is checked before the first change of mode.
    addMenuCommand(view, id)->setCheckable(true);
  }

  QMenu* help = menuBar()->addMenu("Help(&H)");
  addMenuCommand(help, cmd::About);
}

void CMainFrame::buildToolBar() {
  m_toolBar = new QToolBar(this);
  ui::setControlId(m_toolBar, cmd::ToolBar);
  m_toolBar->setIconSize(QSize(16, 16));
  m_toolBar->setMovable(true);
  m_toolBar->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, m_toolBar);
  // Closing the toolbar by its own means keeps the View menu's check mark true.
  connect(m_toolBar, &QToolBar::visibilityChanged, this, [this](bool visible) {
    if (QAction* a = menuAction(cmd::ToolBar)) a->setChecked(visible);
  });
  const unsigned buttons[] = {cmd::FindDevice, cmd::Configure, cmd::FactoryReset, cmd::WanIp, 0,
                              cmd::Exit};
  for (unsigned id : buttons) {
    if (id == 0) {
      m_toolBar->addSeparator();
      continue;
    }
    QAction* a = m_toolBar->addAction(toolbarIcon(id), QString::fromStdString(cmd::toolTip(id)));
    ui::setControlId(a, id);
    a->setToolTip(QString::fromStdString(cmd::toolTip(id)));
    a->setStatusTip(QString::fromStdString(cmd::statusPrompt(id)));
    if (QWidget* w = m_toolBar->widgetForAction(a)) {
      ui::setControlId(w, id);
      w->setAccessibleName(QString::fromStdString(cmd::toolTip(id)));
    }
    connect(a, &QAction::triggered, this, [this, id] { onCommand(id); });
    m_toolActions[id] = a;
  }
}

void CMainFrame::applyPlacement() {
  WindowPlacement p = readWindowPlacement();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect screens = screen->virtualGeometry();
    p = clampToScreens(p, screens.width(), screens.height());
    p = keepOnScreens(p, screens.x(), screens.y(), screens.width(), screens.height());
  }
  m_placed = p;
  move(p.left, p.top);
  resize(p.width, p.height);
  m_framePending = true;
  show();
  m_shown.start();
  m_asPlaced = frameGeometry();
  // The stored size is the frame's. The window manager frames the window some time after it
  // is shown; until then the margins read as none. Whatever event or timer sees them first
  // takes them off the client size, once.
  fitToFrame();
  for (int ms : {100, 400, 1000}) QTimer::singleShot(ms, this, [this] { fitToFrame(); });
  raise();
}

void CMainFrame::fitToFrame() {
  if (!m_framePending) return;
  const QSize margins = frameGeometry().size() - size();
  if (margins.isNull()) return;
  m_framePending = false;
  resize(m_placed.width - margins.width(), m_placed.height - margins.height());
  m_asPlaced = frameGeometry();
}

bool CMainFrame::event(QEvent* event) {
  const bool done = QMainWindow::event(event);
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
    // What the window system does to the window right after it is shown is the window
    // manager framing and placing it, not the operator.
    if (event->spontaneous() && m_shown.isValid() && m_shown.elapsed() < 1500)
      m_asPlaced = frameGeometry();
    fitToFrame();
  }
  return done;
}

QAction* CMainFrame::toolAction(unsigned id) const {
  auto it = m_toolActions.find(id);
  return it == m_toolActions.end() ? nullptr : it->second;
}

QAction* CMainFrame::menuAction(unsigned id) const {
  auto it = m_menuActions.find(id);
  return it == m_menuActions.end() ? nullptr : it->second;
}

void CMainFrame::setAppCommandHandler(std::function<void(unsigned)> handler) {
  m_appHandler = std::move(handler);
}

void CMainFrame::onCommand(unsigned id) {
  switch (id) {
    case cmd::ToolBar:
      m_toolBar->setVisible(!m_toolBar->isVisible());
      if (QAction* a = menuAction(id)) a->setChecked(m_toolBar->isVisible());
      return;
    case cmd::StatusBar:
      statusBar()->setVisible(!statusBar()->isVisible());
      if (QAction* a = menuAction(id)) a->setChecked(statusBar()->isVisible());
      return;
    case cmd::About:
      if (m_appHandler) m_appHandler(id);
      return;
    default:
      if (m_view) m_view->onCommand(id);
  }
}

void CMainFrame::checkViewMode(unsigned id) {
  for (unsigned mode : {cmd::ViewSmallIcon, cmd::ViewLargeIcon, cmd::ViewList, cmd::ViewReport})
    if (QAction* a = menuAction(mode)) a->setChecked(mode == id);
  menuBar()->update();
}

void CMainFrame::enableToolButton(unsigned id, bool enable) {
  if (QAction* a = toolAction(id)) a->setEnabled(enable);
}

void CMainFrame::setStatusText(const QString& text) {
  m_statusPane->setText(text);
  statusBar()->repaint();
}

QString CMainFrame::statusText() const { return m_statusPane->text(); }

QLabel* CMainFrame::statusPane() const { return m_statusPane; }

void CMainFrame::buildInterfaceBox() {
  const std::string kept = plat::getProfileString(kNetworkSection, kInterfaceKey, "");
  setInterfaceChoice(kept.c_str());
  // In the menu of the Find Device button (its arrow): the status bar's one pane keeps its
  // whole width for the status texts, and a click on the button still finds at once.
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(6, 3, 6, 3);
  auto* caption = new QLabel("Interface:", holder);
  m_interfaceBox = new InterfaceBox(holder, [this] { fillInterfaceBox(); });
  m_interfaceBox->setObjectName("interfaceChoice");
  m_interfaceBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  m_interfaceBox->setToolTip("Interfaces that Find Device sends through");
  m_interfaceBox->setAccessibleName("Interface");
  caption->setBuddy(m_interfaceBox);
  row->addWidget(caption);
  row->addWidget(m_interfaceBox, 1);
  m_interfaceMenu = new QMenu(this);
  m_interfaceMenu->setObjectName("interfaceMenu");
  auto* item = new QWidgetAction(m_interfaceMenu);
  item->setDefaultWidget(holder);
  m_interfaceMenu->addAction(item);
  if (auto* find =
          qobject_cast<QToolButton*>(m_toolBar->widgetForAction(toolAction(cmd::FindDevice)))) {
    find->setMenu(m_interfaceMenu);
    find->setPopupMode(QToolButton::MenuButtonPopup);
  }
  fillInterfaceBox();
  connect(m_interfaceBox, &QComboBox::activated, this,
          [this](int index) { chooseInterface(m_interfaceBox->itemData(index).toString()); });
}

void CMainFrame::fillInterfaceBox() {
  char choice[64] = {};
  interfaceChoice(choice, sizeof choice);
  const QSignalBlocker quiet(m_interfaceBox);
  m_interfaceBox->clear();
  m_interfaceBox->addItem(kAllInterfaces, QString());
  for (const auto& i : plat::net::interfaces()) {
    const QString name = QString::fromStdString(i.name);
    if (m_interfaceBox->findData(name) < 0)
      m_interfaceBox->addItem(name + " " + QString::fromStdString(plat::net::dotted(i.addr)), name);
  }
  // A kept choice that is not up now stays offered: it is used once it comes up.
  if (*choice && m_interfaceBox->findData(QString(choice)) < 0)
    m_interfaceBox->addItem(choice, QString(choice));
  m_interfaceBox->setCurrentIndex(std::max(0, m_interfaceBox->findData(QString(choice))));
}

void CMainFrame::chooseInterface(const QString& name) {
  char before[64] = {};
  interfaceChoice(before, sizeof before);
  const std::string choice = name.toStdString();
  setInterfaceChoice(choice.c_str());
  plat::writeProfileString(kNetworkSection, kInterfaceKey, choice);
  fillInterfaceBox();
  if (m_interfaceMenu) m_interfaceMenu->hide();
  // A gateway listed behind the interface left out would no longer answer: the list is found
  // again through the new choice at once.
  if (choice != before && m_view) m_view->onCommand(cmd::FindDevice);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The window rectangle, frame included: its position and its outer size.
  const QRect frame = frameGeometry();
  if (frame == m_asPlaced)
    writeWindowPlacement(m_placed);  // not moved: what was read, whatever the frame's rounding
  else
    writeWindowPlacement({frame.x(), frame.y(), frame.width(), frame.height()});
  event->accept();
}

void EnableToolButton(unsigned id, int enable) {
  plat::invokeOnWindowThread([&] {
    if (CMainFrame* f = CMainFrame::instance()) f->enableToolButton(id, enable != 0);
  });
}

void SetStatusText(const std::string& text) {
  plat::invokeOnWindowThread([&] {
    if (CMainFrame* f = CMainFrame::instance()) f->setStatusText(QString::fromStdString(text));
  });
}
