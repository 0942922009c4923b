// Dialog units: the window's places are given in quarters of the dialog
// font's average character width and eighths of its height. The average is
// taken as Windows takes it for dialogs, from the width of the Latin
// alphabet: a font's own average (its OS/2 xAvgCharWidth) runs narrow for
// wide fonts such as DejaVu Sans, and the labels would no longer fit.
#pragma once

#include <QFont>
#include <QRect>

namespace varnok {

// The small sans font of the settings window and the about box.
QFont DialogFont();

class DialogUnits {
 public:
  // `averageCharWidth` and `fontHeight` in pixels.
  DialogUnits(int averageCharWidth, int fontHeight);
  static DialogUnits ForFont(const QFont& font);

  int ToPixelsX(int units) const;
  int ToPixelsY(int units) const;
  // Each edge is converted on its own, so neighbouring controls that touch
  // in dialog units touch in pixels too.
  QRect ToPixels(int x, int y, int width, int height) const;

 private:
  int baseX_;
  int baseY_;
};

}  // namespace varnok
