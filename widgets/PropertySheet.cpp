#include "widgets/PropertySheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>
#include <QWindow>

#include "widgets/Accessible.h"
#include "widgets/Controls.h"

namespace ui {

PropertyPage::PropertyPage(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title) {}

void PropertyPage::create() {
  if (m_created) return;
  m_created = true;
  createControls();
  ui::nameControls(this);
  tabIntoCheckedRadio();
  onInitDialog();
}

void PropertyPage::tabIntoCheckedRadio() {
  // Tab enters a group of radio buttons at its checked one (the arrows move inside): only that
  // button takes Tab, the others a click; with none checked, each takes Tab.
  for (QButtonGroup* group : findChildren<QButtonGroup*>()) {
    if (!group->exclusive()) continue;
    auto follow = [group] {
      const bool any = group->checkedButton() != nullptr;
      for (QAbstractButton* b : group->buttons())
        b->setFocusPolicy(!any || b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
    };
    connect(group, &QButtonGroup::buttonToggled, this, follow);
    follow();
  }
}

QSize PropertyPage::measure() {
  if (m_created) return sizeHint();
  createControls();
  const QSize size = sizeHint();
  // Not created after all: drop the controls (the layout first, as it is a child too).
  delete layout();
  const QObjectList built = children();
  qDeleteAll(built);
  m_groupDefaults.clear();
  return size;
}

void PropertyPage::setGroupDefault(QWidget* group, QPushButton* button) {
  m_groupDefaults.emplace_back(group, button);
}

QPushButton* PropertyPage::groupDefaultFor(const QWidget* focus) const {
  // The innermost group: walk up from the focus, the first group met wins.
  for (const QWidget* w = focus; w && w != this; w = w->parentWidget())
    for (const auto& [group, button] : m_groupDefaults)
      if (group == w) return button;
  return nullptr;
}

PropertySheet::PropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* col = new QVBoxLayout(this);
  m_tabs = new QTabBar(this);
  m_tabs->setDrawBase(true);
  m_tabs->setExpanding(false);
  m_tabs->setUsesScrollButtons(false);  // every tab in sight: the sheet is as wide as its tabs
  m_stack = new QStackedWidget(this);
  // The pages scroll inside the sheet where the screen is too small for the largest of them.
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName("pageScroll");
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->setWidget(m_stack);
  col->addWidget(m_tabs);
  col->addWidget(m_scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  m_ok = makeControl<QPushButton>(this, 1, "OK");
  m_cancel = makeControl<QPushButton>(this, 2, "Cancel");
  m_ok->setDefault(true);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  col->addLayout(buttons);
  connect(m_ok, &QPushButton::clicked, this, &PropertySheet::accept);
  connect(m_cancel, &QPushButton::clicked, this, &PropertySheet::reject);
  connect(m_tabs, &QTabBar::currentChanged, this, &PropertySheet::onTabChanged);
  // Ctrl+Tab and Ctrl+PageDown go to the next page, Ctrl+Shift+Tab and Ctrl+PageUp to the
  // previous one, round the ends; leaving a page runs its check as a click on its tab does.
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { stepPage(1); });
  for (const QKeySequence& keys :
       {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
    connect(new QShortcut(keys, this), &QShortcut::activated, this, [this] { stepPage(-1); });
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && isAncestorOf(now)) showEnterButton();
  });
}

void PropertySheet::addPage(PropertyPage* page) {
  page->setParent(m_stack);
  m_pages.push_back(page);
  m_stack->addWidget(page);
  // The first tab added becomes current by itself; the page is created only when shown.
  m_selecting = true;
  m_tabs->addTab(page->title());
  m_selecting = false;
}

PropertyPage* PropertySheet::page(int index) const {
  return index >= 0 && index < pageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

void PropertySheet::selectTab(int index) {
  m_selecting = true;
  m_tabs->setCurrentIndex(index);
  m_selecting = false;
}

bool PropertySheet::setActivePage(int index) {
  PropertyPage* next = page(index);
  if (!next) return false;
  if (index == m_active) return true;
  if (PropertyPage* current = activePage(); current && !current->onKillActive()) {
    selectTab(m_active);
    return false;
  }
  m_active = index;
  selectTab(index);
  next->create();
  m_stack->setCurrentWidget(next);
  orderTabs(next);
  next->onSetActive();
  showEnterButton();
  return true;
}

void PropertySheet::stepPage(int step) {
  if (pageCount() == 0) return;
  const int from = m_active < 0 ? 0 : m_active;
  setActivePage((from + step + pageCount()) % pageCount());
}

void PropertySheet::orderTabs(PropertyPage* page) {
  // The page's controls first, then Save, Cancel and the tab bar: the pages join the sheet
  // after its buttons, so their controls would otherwise come last.
  QWidget* last = page;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
    if (page->isAncestorOf(w)) last = w;
  QWidget::setTabOrder(last, m_ok);
  QWidget::setTabOrder(m_ok, m_cancel);
  QWidget::setTabOrder(m_cancel, m_tabs);
}

void PropertySheet::onTabChanged(int index) {
  if (m_selecting) return;
  setActivePage(index);
}

void PropertySheet::setVisible(bool visible) {
  // Before the first show sizes the window, so that it opens at its final size.
  if (visible && !m_sized) sizeForLargestPage();
  QDialog::setVisible(visible);
}

void PropertySheet::sizeForLargestPage() {
  m_sized = true;
  QSize largest;
  for (PropertyPage* p : m_pages) largest = largest.expandedTo(p->measure());
  m_stack->setMinimumSize(largest);
  m_scroll->setMinimumSize(largest);
  adjustSize();

  // On a screen too small for that, the sheet, its frame included, takes what the screen has
  // and the page scrolls; Save and Cancel stay in sight below it.
  QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  const QScreen* where = owner ? owner->screen() : screen();
  if (!where) return;
  const QRect room = where->availableGeometry();
  // The frame the window manager will add: as it framed the owner, or what the platform says.
  QSize frame = owner ? owner->frameGeometry().size() - owner->size() : QSize();
  if (frame.width() <= 0 || frame.height() <= 0) {
    create();
    const QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    frame = QSize(m.left() + m.right(), m.top() + m.bottom());
  }
  const QSize chrome = size() - largest;  // tabs, buttons and margins round the pages
  const QSize most = room.size() - frame - chrome;
  if (largest.width() <= most.width() && largest.height() <= most.height()) return;
  // A scroll bar in one direction takes room in the other.
  const int bar = m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll);
  QSize fit = largest;
  if (fit.height() > most.height()) fit = QSize(fit.width() + bar, most.height());
  if (fit.width() > most.width())
    fit = QSize(most.width(), std::min(fit.height() + bar, most.height()));
  fit = fit.expandedTo(QSize(120, 120));
  m_scroll->setMinimumSize(fit);
  // The window's minimum is the layout's, as it was with the whole page: measured afresh.
  layout()->invalidate();
  layout()->activate();
  resize(fit + chrome);
}

void PropertySheet::showEvent(QShowEvent* event) {
  if (m_active < 0 && pageCount() > 0) setActivePage(0);
  QDialog::showEvent(event);
}

QPushButton* PropertySheet::enterButton() const {
  QWidget* focus = focusWidget();
  if (auto* button = qobject_cast<QPushButton*>(focus)) return button;
  if (PropertyPage* current = activePage(); current && focus && current->isAncestorOf(focus))
    if (QPushButton* b = current->groupDefaultFor(focus)) return b;
  return m_ok;
}

void PropertySheet::showEnterButton() {
  // Shows the button Enter would press as the default one; keyPressEvent decides regardless.
  if (QPushButton* b = enterButton(); b && b->isEnabled()) b->setDefault(true);
}

void PropertySheet::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  const auto mods = event->modifiers() & ~Qt::KeypadModifier;
  if (!enter || mods != Qt::NoModifier) return QDialog::keyPressEvent(event);
  event->accept();
  if (QPushButton* b = enterButton(); b && b->isEnabled() && b->isVisible()) b->click();
}

bool PropertySheet::save() {
  accept();
  return m_saved;
}

void PropertySheet::accept() {
  if (m_saved) return;
  if (PropertyPage* current = activePage(); current && !current->onKillActive()) return;
  if (m_beforeSave && !m_beforeSave()) return;
  for (PropertyPage* p : m_pages)
    if (p->isCreated()) p->onOK();
  m_saved = true;
  QDialog::accept();
}

void PropertySheet::reject() {
  for (PropertyPage* p : m_pages)
    if (p->isCreated()) p->onCancel();
  QDialog::reject();
}

}  // namespace ui
