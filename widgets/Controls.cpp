/*
 * Addresses controls by the number in their object name, and converts record text between stored
 * bytes and QString by way of UTF-8.
 */
#include "widgets/Controls.h"

#include <QLineEdit>

namespace ui {

void setControlId(QObject* o, int id) { o->setObjectName(QString::number(id)); }

int controlId(const QObject* o) {
  bool ok = false;
  int id = o->objectName().toInt(&ok);
  // An object name that is not a number gives 0, just as an empty one does.
  return ok ? id : 0;
}

void enableControl(QWidget* root, int id, bool on) {
  if (QWidget* w = control<QWidget>(root, id)) w->setEnabled(on);
}

void showControl(QWidget* root, int id, bool on) {
  if (QWidget* w = control<QWidget>(root, id)) w->setVisible(on);
}

bool hasFocusWithin(const QWidget* w) {
  const QWidget* f = w->window()->focusWidget();
  return f && (f == w || w->isAncestorOf(f));
}

QString fromRecordText(const std::string& bytes) {
  return QString::fromStdString(text::toUtf8(bytes));
}

std::optional<std::string> toRecordText(const QString& text, text::Unencodable* refused) {
  return text::fromUtf8(text.toStdString(), refused);
}

std::optional<std::string> recordTextRefusal(QWidget* root, int id, const std::string& field) {
  auto* edit = control<QLineEdit>(root, id);
  text::Unencodable refused;
  // A missing control, or one that is not a QLineEdit, has nothing to refuse and gives nullopt
  // like a text that can be stored.
  if (!edit || toRecordText(edit->text(), &refused)) return std::nullopt;
  return text::refusalMessage(field, refused);
}

}  // namespace ui
