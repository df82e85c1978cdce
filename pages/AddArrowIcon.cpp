/*
 * Paints a blue arrow, shaft from x 11 to 21 and head from x 4 to 28, on a transparent 32 by 32
 * pixmap.
 */
#include "pages/AddArrowIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QPolygon>

QIcon addArrowIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::darkBlue, 1));
  p.setBrush(QColor(0, 96, 192));
  const QPolygon arrow({QPoint(11, 3), QPoint(21, 3), QPoint(21, 16), QPoint(28, 16),
                        QPoint(16, 29), QPoint(4, 16), QPoint(11, 16)});
  p.drawPolygon(arrow);
  return QIcon(pm);
}
