/*
 * A repeating timer walks the visible top-level windows and their child widgets and writes one
 * text line for each control it recognises. Every control passes through the same clipping step
 * and the same line writer, which drops what has no visible area or no name. All of it runs in the
 * thread of the timer's owner, so the widgets are read between events.
 */
#include "app/GeometryProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QTabBar>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

QString plain(QString text) {
  text.remove('&');
  // simplified() turns tabs and line breaks into single spaces, so a caption cannot split a
  // tab-separated line.
  return text.simplified();
}

QString nameOf(const QWidget* w) {
  if (!w->accessibleName().isEmpty()) return plain(w->accessibleName());
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return plain(b->text());
  return w->objectName();
}

// The part of `r` (in w's coordinates) that w shows, in the window's coordinates; empty when
// none of it is on view.
QRect shown(const QWidget* w, const QRect& r) {
  // For example, a row at y 40 with height 20 in a widget visible down to y 50 keeps a height of
  // 10.
  const QRect seen = r & w->visibleRegion().boundingRect();
  if (seen.isEmpty()) return {};
  return QRect(w->mapTo(w->window(), seen.topLeft()), seen.size());
}

void line(QTextStream& out, const QWidget* window, const char* kind, const QString& name,
          const QRect& r, const QString& state = {}) {
  if (r.isEmpty() || name.isEmpty()) return;
  out << plain(window->windowTitle()) << '\t' << kind << '\t' << name << '\t' << r.x() << '\t'
      << r.y() << '\t' << r.width() << '\t' << r.height() << '\t' << plain(state) << '\n';
}

void describe(QTextStream& out, const QWidget* window, const QWidget* w) {
  if (!w->isVisible()) return;
  const QRect all = shown(w, w->rect());
  if (auto* tabs = qobject_cast<const QTabBar*>(w)) {
    for (int i = 0; i < tabs->count(); ++i)
      line(out, window, "tab", plain(tabs->tabText(i)), shown(w, tabs->tabRect(i)),
           i == tabs->currentIndex() ? "1" : "0");
  } else if (auto* view = qobject_cast<const QAbstractItemView*>(w)) {
    if (QAbstractItemModel* m = view->model(); m && view->viewport()->isVisible()) {
      const QWidget* port = view->viewport();
      for (int row = 0; row < m->rowCount(); ++row) {
        // visualRect is in the viewport's coordinates, so clipping and mapping go through the
        // viewport, not the view; a header above the rows would otherwise shift them.
        const QRect r = view->visualRect(m->index(row, 0));
        line(out, window, "row", "row " + QString::number(row), shown(port, r),
             m->index(row, 0).data().toString());
      }
    }
  } else if (auto* check = qobject_cast<const QCheckBox*>(w)) {
    line(out, window, "check", nameOf(w), all, check->isChecked() ? "1" : "0");
  } else if (auto* radio = qobject_cast<const QRadioButton*>(w)) {
    line(out, window, "radio", nameOf(w), all, radio->isChecked() ? "1" : "0");
  } else if (qobject_cast<const QAbstractButton*>(w)) {
    // Check boxes and radio buttons are QAbstractButtons too, so their branches must come before
    // this one.
    line(out, window, "button", nameOf(w), all, w->isEnabled() ? "" : "disabled");
  } else if (auto* label = qobject_cast<const QLabel*>(w)) {
    // nameOf falls back to the object name, so the label's text serves as its name only when it
    // has neither an accessible nor an object name.
    line(out, window, "label", nameOf(w).isEmpty() ? plain(label->text()) : nameOf(w), all,
         label->text());
  } else if (auto* bar = qobject_cast<const QStatusBar*>(w)) {
    line(out, window, "label", "status bar", all, bar->currentMessage());
  }
}

void writeProbe(const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return;
  QTextStream out(&file);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible()) continue;
    out << plain(window->windowTitle()) << "\twindow\t" << plain(window->windowTitle())
        << "\t0\t0\t" << window->width() << '\t' << window->height() << "\t\n";
    for (QWidget* w : window->findChildren<QWidget*>())
      if (w->window() == window) describe(out, window, w);
  }
  // The stream buffers its text, so it must reach the file before commit() puts the new file in
  // place of the old one.
  out.flush();
  file.commit();
}

}  // namespace

void startGeometryProbe(QObject* owner, const QString& path) {
  if (path.isEmpty()) return;
  auto* timer = new QTimer(owner);
  // With `owner` as context the connection ends when it is destroyed, and the path is captured by
  // value because the caller's string may be gone by then.
  QObject::connect(timer, &QTimer::timeout, owner, [path] { writeProbe(path); });
  timer->start(200);
}
