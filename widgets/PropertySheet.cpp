#include "widgets/PropertySheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include "widgets/Controls.h"

namespace ui {

PropertyPage::PropertyPage(const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title) {}

void PropertyPage::create() {
  if (m_created) return;
  m_created = true;
  createControls();
  onInitDialog();
}

PropertySheet::PropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* col = new QVBoxLayout(this);
  m_tabs = new QTabBar(this);
  m_tabs->setDrawBase(true);
  m_tabs->setExpanding(false);
  m_stack = new QStackedWidget(this);
  col->addWidget(m_tabs);
  col->addWidget(m_stack, 1);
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
  next->onSetActive();
  return true;
}

void PropertySheet::onTabChanged(int index) {
  if (m_selecting) return;
  setActivePage(index);
}

void PropertySheet::showEvent(QShowEvent* event) {
  if (m_active < 0 && pageCount() > 0) setActivePage(0);
  QDialog::showEvent(event);
}

bool PropertySheet::save() {
  accept();
  return m_saved;
}

void PropertySheet::accept() {
  if (m_saved) return;
  if (PropertyPage* current = activePage(); current && !current->onKillActive()) return;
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
