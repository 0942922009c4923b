/*
 * Paints the icon at any requested size by scaling fractions of its side, back to front: housing,
 * socket, pins, lamp.
 */
#include "ui/app_icon.h"

#include <QPainter>

namespace varnok {

QPixmap VarnokIconPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's content is undefined, so it is cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;

  // The node's housing.
  painter.setPen(QPen(QColor(20, 30, 60), s / 16));
  painter.setBrush(QColor(40, 70, 150));
  painter.drawRoundedRect(QRectF(s * 0.06, s * 0.12, s * 0.88, s * 0.76), s * 0.12, s * 0.12);

  // The five-pin DMX socket.
  const QPointF centre(s * 0.42, s * 0.5);
  const qreal radius = s * 0.26;
  painter.setPen(QPen(QColor(200, 200, 210), s / 20));
  painter.setBrush(QColor(15, 15, 25));
  painter.drawEllipse(centre, radius, radius);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(230, 200, 90));
  const qreal pin = s * 0.045;
  const QPointF pins[5] = {{-0.13, -0.05}, {0.13, -0.05}, {0.0, 0.0}, {-0.08, 0.12}, {0.08, 0.12}};
  // Offsets are fractions of the side from the socket's centre: at 32 pixels the first pin lies at
  // (0.42 - 0.13) * 32 = 9.28 across.
  for (const QPointF& offset : pins) {
    painter.drawEllipse(centre + offset * s, pin, pin);
  }

  // The link lamp.
  painter.setBrush(QColor(80, 230, 90));
  painter.drawEllipse(QPointF(s * 0.8, s * 0.3), s * 0.07, s * 0.07);
  return pixmap;
}

QIcon VarnokIcon() {
  // Each size is painted afresh instead of being scaled from the other.
  QIcon icon;
  icon.addPixmap(VarnokIconPixmap(16));
  icon.addPixmap(VarnokIconPixmap(32));
  return icon;
}

}  // namespace varnok
