#include "widgets/Edit.h"

#include <QValidator>

namespace ui {
namespace {

// Refuses typed input beyond the limit or, for number edits, any non-digit.
class InputRule : public QValidator {
 public:
  explicit InputRule(Edit* edit) : QValidator(edit), m_edit(edit) {}
  State validate(QString& input, int&) const override {
    if (m_edit->limit() > 0 && input.size() > m_edit->limit()) return Invalid;
    if (m_edit->style() & Edit::DigitsOnly)
      for (QChar c : input)
        if (c < '0' || c > '9') return Invalid;
    return Acceptable;
  }

 private:
  Edit* m_edit;
};

}  // namespace

Edit::Edit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new InputRule(this));
  connect(this, &QLineEdit::textChanged, this, &Edit::forceUpper);
}

Edit::Edit(int limit, int style, QWidget* parent) : Edit(parent) {
  setLimit(limit);
  setStyle(style);
}

void Edit::setLimit(int limit) { m_limit = limit > 0 ? limit : 0; }

void Edit::setStyle(int style) {
  m_style = style;
  setEchoMode((style & Masked) ? QLineEdit::Password : QLineEdit::Normal);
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
  m_fixing = true;
  int pos = cursorPosition();
  setText(upper);
  setCursorPosition(pos);
  m_fixing = false;
}

}  // namespace ui
