/*
 * Joins four digit edits into one address control. An event filter on the fields sees their keys
 * first and turns dots, arrows and Shift+Tab into moves between fields. Ranges are enforced in two
 * steps: the maximum at each edit, the minimum only when a field is finished, since "1" may be the
 * start of "192". Both hang on signals for the operator's input, so values set by the program pass
 * unchanged.
 */
#include "widgets/IpAddressCtrl.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "widgets/Edit.h"

namespace ui {

IpAddressCtrl::IpAddressCtrl(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 2, 1);
  row->setSpacing(0);
  for (int i = 0; i < 4; ++i) {
    if (i > 0) row->addWidget(new QLabel(".", this));
    Edit* f = new Edit(3, Edit::DigitsOnly, this);
    f->setObjectName(QString("field%1").arg(i));
    f->setFrame(false);
    f->setAlignment(Qt::AlignCenter);
    f->setFixedWidth(f->fontMetrics().horizontalAdvance("0000") + 4);
    f->installEventFilter(this);
    // One Tab stop for the whole address: the first field takes Tab, the others are reached
    // with the arrows, "." or a click.
    if (i > 0) f->setFocusPolicy(Qt::ClickFocus);
    connect(f, &QLineEdit::textEdited, this, [this, i] { onEdited(i); });
    connect(f, &QLineEdit::editingFinished, this, [this, i] { onFinished(i); });
    row->addWidget(f);
    m_fields[i] = f;
  }
  row->addStretch();
  // Focus given to the control itself lands in the first field.
  setFocusProxy(m_fields[0]);
}

// Text already in the field is not checked against the new range; that waits for the next edit.
void IpAddressCtrl::setFieldRange(int field, int lo, int hi) {
  if (field < 0 || field > 3) return;
  m_lo[field] = lo;
  m_hi[field] = hi;
}

void IpAddressCtrl::setRange(int lo, int hi) {
  for (int i = 0; i < 4; ++i) setFieldRange(i, lo, hi);
}

// field must be 0 to 3. The mask keeps a number above 255 from spilling into the neighbouring byte
// in address().
int IpAddressCtrl::octet(int field) const { return m_fields[field]->text().toInt() & 0xFF; }

std::uint32_t IpAddressCtrl::address() const {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint32_t>(octet(i));
  return v;
}

void IpAddressCtrl::setAddress(std::uint32_t hostOrder) {
  for (int i = 0; i < 4; ++i)
    m_fields[i]->setText(QString::number((hostOrder >> (24 - 8 * i)) & 0xFF));
}

void IpAddressCtrl::clear() {
  for (Edit* f : m_fields) f->clear();
}

bool IpAddressCtrl::isBlank() const {
  for (Edit* f : m_fields)
    if (!f->text().isEmpty()) return false;
  return true;
}

void IpAddressCtrl::focusField(int field) {
  if (field < 0 || field > 3) return;
  m_fields[field]->setFocus(Qt::OtherFocusReason);
  m_fields[field]->selectAll();
}

void IpAddressCtrl::onEdited(int field) {
  Edit* f = m_fields[field];
  // With a maximum of 255, "300" becomes "255". setText does not emit textEdited, so this does not
  // call itself.
  if (!f->text().isEmpty() && f->text().toInt() > m_hi[field])
    f->setText(QString::number(m_hi[field]));
  // Sent after the correction, so receivers get the value shown. Moving on then finishes the
  // field, and onFinished may send a second value, the minimum.
  emit fieldChanged(field, f->text().toInt());
  // A full field moves on to the next, as typing an address expects.
  if (f->text().size() == 3 && field < 3 && f->cursorPosition() == 3) focusField(field + 1);
}

void IpAddressCtrl::onFinished(int field) {
  Edit* f = m_fields[field];
  // A blank field stays blank instead of taking the minimum.
  if (!f->text().isEmpty() && f->text().toInt() < m_lo[field]) {
    f->setText(QString::number(m_lo[field]));
    emit fieldChanged(field, m_lo[field]);
  }
}

bool IpAddressCtrl::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    int i = 0;
    while (i < 4 && watched != m_fields[i]) ++i;
    if (i == 4) return QFrame::eventFilter(watched, event);
    Edit* f = m_fields[i];
    // With Ctrl, Alt or Meta held, the arrows keep their usual meaning in the edit.
    const bool plain = !(key->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier));
    if (i < 3 && key->text() == ".") {
      // A dot in an empty field is swallowed without moving, so a second dot typed by habit skips
      // nothing.
      if (!f->text().isEmpty()) focusField(i + 1);
      return true;
    }
    if (plain && !f->hasSelectedText() && key->key() == Qt::Key_Right && i < 3 &&
        f->cursorPosition() == f->text().size()) {
      focusField(i + 1);
      // focusField selects the whole field; placing the cursor drops that selection, so the arrow
      // moves on as within one text.
      m_fields[i + 1]->setCursorPosition(0);
      return true;
    }
    if (plain && !f->hasSelectedText() && key->key() == Qt::Key_Left && i > 0 &&
        f->cursorPosition() == 0) {
      focusField(i - 1);
      m_fields[i - 1]->setCursorPosition(m_fields[i - 1]->text().size());
      return true;
    }
    // Shift+Tab from a later field leaves the control, as it would from the first one.
    if (key->key() == Qt::Key_Backtab && i > 0) {
      // The key is sent again from the first field, where i is 0, so this branch is not taken
      // twice and Qt moves the focus out of the control.
      m_fields[0]->setFocus(Qt::OtherFocusReason);
      QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, key->modifiers());
      QApplication::sendEvent(m_fields[0], &back);
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace ui
