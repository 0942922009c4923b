/*
 * Converts dialog units to pixels for a given font, measuring the font once and scaling by its
 * width and height.
 */
#include "ui/dialog_units.h"

#include <QFontMetrics>
#include <algorithm>

namespace varnok {
namespace {

// units * base / divisor, rounded half away from zero.
int Scale(int units, int base, int divisor) {
  const long long product = static_cast<long long>(units) * base;
  const long long half = divisor / 2;
  // Division drops the fraction, so half the divisor is added away from zero first: 42 / 4 gives
  // 44 / 4 = 11, and -42 / 4 gives -11.
  const long long rounded = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  return static_cast<int>(rounded);
}

}  // namespace

QFont DialogFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  return font;
}

DialogUnits::DialogUnits(int averageCharWidth, int fontHeight)
    : baseX_(averageCharWidth), baseY_(fontHeight) {}

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int alphabetWidth = metrics.horizontalAdvance(
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
  // Half the width of a pair of letters, rounded up, as Windows computes it.
  const int averageCharWidth = (alphabetWidth / 26 + 1) / 2;
  // At least 1, so that a font without letter widths does not collapse every width to zero.
  return DialogUnits(std::max(1, averageCharWidth), metrics.height());
}

int DialogUnits::ToPixelsX(int units) const { return Scale(units, baseX_, 4); }

int DialogUnits::ToPixelsY(int units) const { return Scale(units, baseY_, 8); }

QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  const int left = ToPixelsX(x);
  const int top = ToPixelsY(y);
  // With a base of 7, x 1 and width 1 run from pixel 2 to 4; the neighbour at x 2 starts at 4.
  return QRect(left, top, ToPixelsX(x + width) - left, ToPixelsY(y + height) - top);
}

}  // namespace varnok
