#pragma once
// A single-line edit with the options the dialogs ask for: a length limit, letters forced to
// upper case, digits only and masked characters.
#include <QLineEdit>

namespace ui {

class Edit : public QLineEdit {
  Q_OBJECT
 public:
  enum Style { Plain = 0, UpperCase = 1, DigitsOnly = 2, Masked = 4 };

  explicit Edit(QWidget* parent = nullptr);
  // limit 0: no limit.
  Edit(int limit, int style, QWidget* parent = nullptr);

  // The limit and digits only restrict what the operator types or pastes; a text set by the
  // program is shown whole, so readers cut it to the limit themselves. Upper case applies to
  // every text the edit holds, typed or set, so that readers of hex digits see 'A' to 'F' only.
  void setLimit(int limit);
  int limit() const { return m_limit; }
  void setStyle(int style);
  int style() const { return m_style; }

  // Selects the whole text and puts the focus on the edit (how a refused field is shown).
  void selectAndFocus();

  // Pastes what fits under the limit, as typing the clipboard's text would (the edit's own
  // paste refuses a text that is too long as a whole). Ctrl+V, Shift+Insert, the context menu
  // and the middle button all come here.
  void paste();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void pasteText(const QString& text);
  void forceUpper(const QString& text);
  int m_style = Plain;
  int m_limit = 0;
  bool m_fixing = false;
};

}  // namespace ui
