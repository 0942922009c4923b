// The window's client area below the menu bar: the parent of every control,
// and the surface for rectangles drawn straight onto the window (the upload
// progress bar). Drawn rectangles are kept in an image shown by a layer over
// the controls, so that they look as drawn and a repaint shows them again.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include "common/geometry.h"

namespace varnok {

class ClientArea final : public QWidget {
 public:
  ClientArea(QWidget* parent, QSize size);

  // Outline one pixel wide; covers left..right-1 and top..bottom-1. An empty
  // rectangle draws nothing.
  void DrawRect(const PixelRect& rect, Rgb outline, Rgb fill);
  // The colour the area shows at (x, y), drawn rectangles included; the
  // plain background outside the area.
  Rgb PixelColour(int x, int y);

 private:
  QColor Background() const;

  QImage drawing_;  // null until the first rectangle is drawn
  QWidget* layer_;
};

}  // namespace varnok
