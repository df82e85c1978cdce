#pragma once
// Dialog units, the measure the dialogs' sizes are given in: a horizontal unit is a quarter of
// the font's average character width, a vertical unit an eighth of its height. The average
// width is taken over the 52 Latin letters, as dialog templates define it.
#include <QFont>
#include <QSize>

namespace ui {

// The font's average character width and height in pixels (the base units).
QSize dialogBaseUnits(const QFont& font);
// x horizontal and y vertical dialog units of `font` in pixels, rounded to the nearest.
QSize dialogUnitsToPixels(const QFont& font, int x, int y);

}  // namespace ui
