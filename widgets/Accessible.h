#pragma once
// Names for a screen reader: the dialogs lay their labels out next to the controls rather than
// as buddies, so a control's name is found where the operator sees it, in the layout.
#include <QString>
#include <QWidget>

namespace ui {

// Gives every control below root that Tab reaches and that has no accessible name yet the
// text of its label: its buddy, its form row's label, the label left of it in its grid row or
// box, else the title of its group box. An address control's fields are named
// "<label> IP address, octet N", a run of cells after one label "<label>, part N".
void nameControls(QWidget* root);

// The text a label shows, as a name: no mnemonic '&', no brackets or trailing colon.
QString labelName(const QString& text);

}  // namespace ui
