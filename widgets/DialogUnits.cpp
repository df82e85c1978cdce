#include "widgets/DialogUnits.h"

#include <QFontMetrics>

namespace ui {

QSize dialogBaseUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Half of the width of 26 letters, rounded to the nearest pixel.
  return QSize((letters / 26 + 1) / 2, fm.height());
}

QSize dialogUnitsToPixels(const QFont& font, int x, int y) {
  const QSize base = dialogBaseUnits(font);
  return QSize((x * base.width() + 2) / 4, (y * base.height() + 4) / 8);
}

}  // namespace ui
