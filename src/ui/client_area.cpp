#include "ui/client_area.h"

#include <QPaintEvent>
#include <QPainter>

namespace varnok {
namespace {

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

Rgb ToRgb(QColor colour) {
  return Rgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
             static_cast<std::uint8_t>(colour.blue())};
}

// Shows the drawn rectangles over the controls; clicks and keys pass
// through to what lies below.
class DrawingLayer final : public QWidget {
 public:
  DrawingLayer(QWidget* parent, const QImage& drawing) : QWidget(parent), drawing_(drawing) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(parent->size());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.drawImage(event->rect(), drawing_, event->rect());
  }

 private:
  const QImage& drawing_;
};

}  // namespace

ClientArea::ClientArea(QWidget* parent, QSize size) : QWidget(parent) {
  resize(size);
  // Until something is drawn the layer has nothing to show: no image to
  // clear and no full-window blend on every repaint (start-up pays for both).
  layer_ = new DrawingLayer(this, drawing_);
  layer_->hide();
}

void ClientArea::DrawRect(const PixelRect& rect, Rgb outline, Rgb fill) {
  if (rect.right <= rect.left || rect.bottom <= rect.top) return;
  if (drawing_.isNull()) {
    drawing_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    drawing_.fill(Qt::transparent);
    layer_->show();
  }
  const QRect whole(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
  {
    QPainter painter(&drawing_);
    painter.fillRect(whole, ToQColor(outline));
    const QRect inside = whole.adjusted(1, 1, -1, -1);
    if (inside.isValid()) painter.fillRect(inside, ToQColor(fill));
  }
  layer_->raise();  // above every control created since
  layer_->update(whole);
}

Rgb ClientArea::PixelColour(int x, int y) {
  if (!rect().contains(x, y)) return ToRgb(Background());
  QImage pixel(1, 1, QImage::Format_RGB32);
  pixel.fill(Background());
  render(&pixel, QPoint(), QRegion(x, y, 1, 1));
  return ToRgb(pixel.pixelColor(0, 0));
}

QColor ClientArea::Background() const {
  const QWidget* frame = window();
  return frame->palette().color(frame->backgroundRole());
}

}  // namespace varnok
