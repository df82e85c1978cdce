#include "widgets/Controls.h"

namespace ui {

void setControlId(QObject* o, int id) { o->setObjectName(QString::number(id)); }

int controlId(const QObject* o) {
  bool ok = false;
  int id = o->objectName().toInt(&ok);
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
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string toRecordText(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace ui
