/*
 * Paints the program's icons with QPainter on transparent square pixmaps. The gateway picture is
 * laid out in sixteenths of its side, so one set of coordinates serves both sizes, while the
 * toolbar pictures use plain pixels on a fixed 16 x 16 pixmap. toolbarIcon chooses its drawing by
 * the picture of the command found for the id, not by the id itself.
 */
#include "app/Icons.h"

#include <QPainter>
#include <QPainterPath>

#include "core/sequencer/CommandIds.h"

namespace {

QPixmap blank(int size) {
  QPixmap pm(size, size);
  // A new QPixmap has undefined contents, so the fill must come before any painting.
  pm.fill(Qt::transparent);
  return pm;
}

}  // namespace

QPixmap paintGatewayPixmap(int size) {
  QPixmap pm = blank(size);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal u = size / 16.0;
  // Antenna.
  p.setPen(QPen(QColor(60, 60, 60), qMax<qreal>(1.0, u)));
  // Drawn before the case, whose top edge at 7 units then covers the foot of the line.
  p.drawLine(QPointF(12.5 * u, 7 * u), QPointF(12.5 * u, 1 * u));
  // Case.
  QRectF box(1 * u, 7 * u, 14 * u, 6.5 * u);
  QLinearGradient g(box.topLeft(), box.bottomLeft());
  g.setColorAt(0, QColor(90, 140, 210));
  g.setColorAt(1, QColor(30, 70, 140));
  p.setBrush(g);
  // At size 32 the outline is 1.2 pixels wide; at size 16 it would be 0.6, so it is held at 1.
  p.setPen(QPen(QColor(20, 40, 90), qMax<qreal>(1.0, u * 0.6)));
  p.drawRoundedRect(box, 1.2 * u, 1.2 * u);
  // Port lights.
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 4; ++i) {
    p.setBrush(i == 0 ? QColor(255, 200, 40) : QColor(80, 230, 90));
    p.drawEllipse(QPointF((3 + 2.3 * i) * u, 10.25 * u), 0.8 * u, 0.8 * u);
  }
  // Feet.
  p.setBrush(QColor(40, 40, 40));
  p.drawRect(QRectF(2.5 * u, 13.5 * u, 2 * u, 1 * u));
  p.drawRect(QRectF(11.5 * u, 13.5 * u, 2 * u, 1 * u));
  return pm;
}

QIcon gatewayIcon() {
  QIcon icon;
  icon.addPixmap(paintGatewayPixmap(32));
  icon.addPixmap(paintGatewayPixmap(16));
  return icon;
}

QIcon toolbarIcon(unsigned id) {
  QPixmap pm = blank(16);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Mid tones for every outline: a near-black pen vanishes on a dark toolbar, a pale one on a
  // light toolbar.
  const cmd::Command* c = cmd::command(id);
  // An id without a command counts as None and gets the grey frame of the default case.
  switch (c ? c->picture : cmd::Picture::None) {
    case cmd::Picture::Magnifier:
      p.setPen(QPen(QColor(115, 115, 125), 2));
      p.setBrush(QColor(200, 230, 255));
      p.drawEllipse(QRectF(2, 2, 8, 8));
      p.drawLine(QPointF(9, 9), QPointF(14, 14));
      break;
    case cmd::Picture::Gear: {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(125, 125, 135));
      for (int i = 0; i < 8; ++i) {
        p.save();
        // Each tooth is drawn around the centre, reaching 2 pixels beyond the disc painted later;
        // save and restore keep the turns from adding up.
        p.translate(8, 8);
        p.rotate(45.0 * i);
        p.drawRect(QRectF(-1.2, -7, 2.4, 3));
        p.restore();
      }
      p.drawEllipse(QPointF(8, 8), 5, 5);
      p.setBrush(QColor(230, 230, 230));
      p.drawEllipse(QPointF(8, 8), 2, 2);
      break;
    }
    case cmd::Picture::CircularArrow: {
      p.setPen(QPen(QColor(215, 60, 45), 2));
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
      // runs from 60 to 340 degrees, and the head sits at the 60 degree end.
      p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
      QPainterPath head;
      head.moveTo(11, 0.5);
      head.lineTo(14.5, 4);
      head.lineTo(9.5, 5.5);
      head.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(215, 60, 45));
      p.drawPath(head);
      break;
    }
    case cmd::Picture::Globe:
      p.setPen(QPen(QColor(40, 140, 70), 1.2));
      p.setBrush(QColor(150, 220, 170));
      p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
      p.drawEllipse(QRectF(5, 1.5, 6, 13));
      p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
      break;
    case cmd::Picture::Door:  // with an arrow
      p.setPen(QPen(QColor(150, 105, 60), 1.2));
      p.setBrush(QColor(200, 150, 90));
      p.drawRect(QRectF(2, 1.5, 7, 13));
      p.setPen(QPen(QColor(115, 115, 125), 1.6));
      p.drawLine(QPointF(8, 8), QPointF(15, 8));
      p.drawLine(QPointF(12, 5), QPointF(15, 8));
      p.drawLine(QPointF(12, 11), QPointF(15, 8));
      break;
    default:
      p.setPen(QPen(Qt::gray, 1));
      p.drawRect(QRectF(2.5, 2.5, 11, 11));
      break;
  }
  // Painting must be finished before the icon takes the pixmap.
  p.end();
  return QIcon(pm);
}
