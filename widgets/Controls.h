#pragma once
// Controls addressed by their dialog ids: every control of a page or dialog carries its id as its
// object name ("1007"), so that code and tests find "control 1007" as the dialog defines it.
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "config/TextEncoding.h"

namespace ui {

// Gives a control (or a menu action) its id.
void setControlId(QObject* o, int id);
// The control's id, or 0 when it has none.
int controlId(const QObject* o);

// Creates a control of type T under parent and gives it its id.
template <class T, class... Args>
T* makeControl(QWidget* parent, int id, Args&&... args) {
  T* w = new T(std::forward<Args>(args)..., parent);
  setControlId(w, id);
  return w;
}

// Enables or shows the control `id` below root; nothing when there is none.
void enableControl(QWidget* root, int id, bool on);
void showControl(QWidget* root, int id, bool on);

// True when the focus of w's window lies on w or one of its children (also while the window is
// not the active one).
bool hasFocusWithin(const QWidget* w);

// Texts of the record are bytes in the record's one encoding (config/TextEncoding): every byte
// shows as one character and goes back as the same byte, so a text returns to the gateway with
// the bytes it came with.
QString fromRecordText(const std::string& bytes);
// The bytes that store `text`; nullopt (and *refused set) when a character has no byte in the
// encoding: such a text is refused, never stored with a stand-in.
std::optional<std::string> toRecordText(const QString& text, text::Unencodable* refused = nullptr);

// For a page's kill-active check: the refusal naming `field` when the text of the edit `id`
// below root cannot be stored, nullopt when it can.
std::optional<std::string> recordTextRefusal(QWidget* root, int id, const std::string& field);

}  // namespace ui

// The control `id` of type T below root (root itself excluded), or null.
template <class T>
T* control(QWidget* root, int id) {
  return root ? root->findChild<T*>(QString::number(id)) : nullptr;
}
