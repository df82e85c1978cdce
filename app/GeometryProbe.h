#pragma once
// A test aid, off unless the environment names a file in VORNET_GEOMETRY_FILE: while the
// program runs, that file is rewritten (whole, by rename) every 200 ms with the named controls
// of every visible window, so that a test driving the real program with the pointer alone can
// find where to click. One line per control, tab-separated:
//   window title, kind, name, x, y, width, height, state
// x and y are relative to the window's client area (the top-level widget), the rectangle is the
// part of the control that is not clipped away (a control scrolled out of sight is left out);
// kind is "window" (the window itself), "button", "check", "radio", "tab", "row" or "label";
// state is "1"/"0" for check boxes, radio buttons and tabs (the current one), "disabled" for a
// disabled button, the text for labels and the status bar, and a list row's first column.
// Names are the accessible names, else the text without its mnemonic marks; tabs and list rows
// are one line each ("Management", "row 0").
#include <QString>

class QObject;

// Starts writing `path` (nothing when path is empty); the timer belongs to `owner`.
void startGeometryProbe(QObject* owner, const QString& path);
