/*
 * Enforces the edit's options at two points. A validator turns away typed or inserted text that
 * breaks the limit or the digits rule, while upper case is applied after the fact, whenever the
 * text changes. Pastes by key, menu or middle button are redirected to one routine that cuts the
 * text to the room left before inserting it.
 */
#include "widgets/Edit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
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
    // An empty text is acceptable too. QLineEdit holds back editingFinished while its input is not
    // acceptable, so a blank edit can still finish.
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
  // Converts the text already held when upper case is switched on later.
  forceUpper(text());
}

void Edit::selectAndFocus() {
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

void Edit::paste() { pasteText(QApplication::clipboard()->text(QClipboard::Clipboard)); }

void Edit::pasteText(const QString& text) {
  if (isReadOnly()) return;
  QString piece = text;
  piece.remove('\n').remove('\r');
  if (m_limit > 0) {
    // Selected text will be replaced, so it counts as room: limit 5, "1234" with "34" selected
    // leaves 5 - (4 - 2) = 3, and pasting "5678" gives "12567". A longer text set by the program
    // makes this negative, hence the 0 below.
    const qsizetype room = m_limit - (this->text().size() - selectedText().size());
    piece.truncate(std::max<qsizetype>(0, room));
  }
  if (!piece.isEmpty()) insert(piece);
}

void Edit::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Paste) {
    paste();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void Edit::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  for (QAction* a : menu->actions())
    if (a->objectName() == "edit-paste") {
      // Qt's own paste must be disconnected first, or one click would run both.
      disconnect(a, &QAction::triggered, nullptr, nullptr);
      connect(a, &QAction::triggered, this, [this] { paste(); });
    }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  // popup() returns at once, so the menu has to delete itself when it closes.
  menu->popup(event->globalPos());
}

void Edit::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    pasteText(QApplication::clipboard()->text(QClipboard::Selection));
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
}

void Edit::forceUpper(const QString& text) {
  if (!(m_style & UpperCase) || m_fixing) return;
  QString upper = text.toUpper();
  // Returning here spares the setText below, which clears the selection and the undo history.
  if (upper == text) return;
  // setText emits textChanged, which calls this method again; the flag ends that inner call.
  m_fixing = true;
  // setText moves the cursor to the end, which would disturb typing in the middle of a text.
  int pos = cursorPosition();
  setText(upper);
  setCursorPosition(pos);
  m_fixing = false;
}

}  // namespace ui
