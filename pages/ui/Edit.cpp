/*
 * Provides a line edit with a length limit and style flags for masked, digits-only and upper-case
 * input. Each text change passes through forceUpper(), which rewrites the text when the style asks
 * for it.
 */
#include "pages/ui/Edit.h"

#include <QRegularExpressionValidator>

namespace ui {

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textChanged, this, &Edit::forceUpper);
}

Edit::Edit(int limit, int style, QWidget* parent) : Edit(parent) {
  setLimit(limit);
  setStyle(style);
}

void Edit::setLimit(int limit) { setMaxLength(limit > 0 ? limit : 32767); }

void Edit::setStyle(int style) {
  m_style = style;
  setEchoMode((style & Masked) ? QLineEdit::Password : QLineEdit::Normal);
  if (style & DigitsOnly) {
    if (!validator())
      setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
  } else if (validator()) {
    delete validator();
    setValidator(nullptr);
  }
  // Text entered before the style was set must follow it too.
  forceUpper(text());
}

void Edit::selectAndFocus() {
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

void Edit::forceUpper(const QString& text) {
  if (!(m_style & UpperCase) || m_fixing) return;
  QString upper = text.toUpper();
  if (upper == text) return;
  // setText() emits textChanged and so re-enters this method; the flag ends the nested call.
  m_fixing = true;
  int pos = cursorPosition();
  setText(upper);
  setCursorPosition(pos);
  m_fixing = false;
}

}  // namespace ui
