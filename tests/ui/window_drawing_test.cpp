// Rectangles drawn straight onto the client area (the upload progress bar)
// stay there through repaints, and PixelColour reads them back.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPalette>

#include "app/control_ids.h"
#include "ui/qt_settings_window.h"
#include "ui_test_support.h"

namespace varnok {
namespace {

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kRed{255, 0, 0};

class WindowDrawingTest : public test::ApplicationTest {
 protected:
  // The members, window included, are already built here. The background comes from the window's
  // own palette, so the tests do not depend on a particular style. The bar is 60 pixels wide and
  // 20 high inside the firmware group: a group at left 100, top 200 gives 110, 225, 170, 245.
  WindowDrawingTest() {
    window.show();
    const QColor plain = window.palette().color(window.backgroundRole());
    background =
        Rgb{static_cast<std::uint8_t>(plain.red()), static_cast<std::uint8_t>(plain.green()),
            static_cast<std::uint8_t>(plain.blue())};
    const PixelRect box = window.ControlRect(ctl::kFirmwareGroup);
    bar = PixelRect{box.left + 10, box.top + 25, box.left + 10 + 60, box.top + 45};
  }

  // What the client area shows after a full repaint.
  QImage Screen() {
    // The image has the size of the client area, so its pixel positions are client coordinates and
    // can be compared directly with PixelColour.
    QImage image(window.Client()->size(), QImage::Format_RGB32);
    window.Client()->render(&image);
    return image;
  }

  // Drops the alpha so that a rendered pixel compares with an Rgb. QColor components lie in 0 to
  // 255, so the casts lose nothing.
  static Rgb At(const QImage& image, int x, int y) {
    const QColor colour = image.pixelColor(x, y);
    return Rgb{static_cast<std::uint8_t>(colour.red()), static_cast<std::uint8_t>(colour.green()),
               static_cast<std::uint8_t>(colour.blue())};
  }

  test::RecordingEvents events;
  QtSettingsWindow window{events};
  Rgb background;
  PixelRect bar;
};

TEST_F(WindowDrawingTest, PlainBackgroundBeforeAnyDrawing) {
  EXPECT_EQ(window.PixelColour(5, 5), background);
  EXPECT_EQ(At(Screen(), 5, 5), background);
  // Positions outside the client area, negative or too large, answer with the background colour.
  EXPECT_EQ(window.PixelColour(-1, 5), background);
  EXPECT_EQ(window.PixelColour(100000, 100000), background);
}

TEST_F(WindowDrawingTest, RectangleHasAOnePixelOutlineAndExcludesItsFarEdges) {
  // The first colour is the outline, the second the fill. Right and bottom are exclusive: the 60
  // pixel bar covers left to left + 59, and its fill runs from left + 1 to left + 58.
  window.DrawRect(bar, kWhite, kBlue);
  const QImage image = Screen();
  // Outline on the first and last covered pixels.
  EXPECT_EQ(At(image, bar.left, bar.top), kWhite);
  EXPECT_EQ(At(image, bar.right - 1, bar.bottom - 1), kWhite);
  EXPECT_EQ(At(image, bar.left + 30, bar.top), kWhite);
  EXPECT_EQ(At(image, bar.left, bar.top + 10), kWhite);
  // Fill inside.
  EXPECT_EQ(At(image, bar.left + 1, bar.top + 1), kBlue);
  EXPECT_EQ(At(image, bar.right - 2, bar.bottom - 2), kBlue);
  // Right and bottom edges are not covered: they show the group box as before.
  const QImage before = [this] {
    // A second window that is never drawn on supplies the expected pixels just outside the bar,
    // since the group box there need not show the plain background. `quiet` is declared first
    // because the window refers to it until destroyed.
    test::RecordingEvents quiet;
    QtSettingsWindow fresh(quiet);
    fresh.show();
    QImage undrawn(fresh.Client()->size(), QImage::Format_RGB32);
    fresh.Client()->render(&undrawn);
    return undrawn;
  }();
  EXPECT_EQ(At(image, bar.right, bar.top + 10), At(before, bar.right, bar.top + 10));
  EXPECT_EQ(At(image, bar.left + 10, bar.bottom), At(before, bar.left + 10, bar.bottom));
}

TEST_F(WindowDrawingTest, PixelColourReadsWhatTheAreaShows) {
  window.DrawRect(bar, kWhite, kBlue);
  const QImage image = Screen();
  // One point each for bare background, outline, fill, the uncovered right edge, the uncovered
  // bottom edge and the last pixel of the area.
  const QPoint points[] = {{5, 5},
                           {bar.left, bar.top},
                           {bar.left + 5, bar.top + 5},
                           {bar.right, bar.top + 5},
                           {bar.left + 10, bar.bottom},
                           {image.width() - 1, image.height() - 1}};
  for (const QPoint& point : points) {
    EXPECT_EQ(window.PixelColour(point.x(), point.y()), At(image, point.x(), point.y()))
        << point.x() << "," << point.y();
  }
  // A fixed colour as well, because the loop only shows that both ways of reading agree.
  EXPECT_EQ(window.PixelColour(bar.left + 5, bar.top + 5), kBlue);
}

TEST_F(WindowDrawingTest, DrawingSurvivesRepaintsAndLaterDrawingsOverlapEarlierOnes) {
  window.DrawRect(bar, kWhite, kBlue);
  // Covers left to left + 19, so its right outline at left + 19 lies over the blue fill of the
  // longer bar.
  const PixelRect shorter{bar.left, bar.top, bar.left + 20, bar.bottom};
  window.DrawRect(shorter, kWhite, kRed);
  window.Client()->repaint();
  // Rendering twice shows that painting does not use up the stored rectangles.
  const QImage first = Screen();
  const QImage second = Screen();
  for (const QImage& image : {first, second}) {
    EXPECT_EQ(At(image, bar.left + 5, bar.top + 5), kRed);
    EXPECT_EQ(At(image, shorter.right - 1, bar.top + 5), kWhite);
    // The longer bar drawn before stays visible beyond the shorter one.
    EXPECT_EQ(At(image, bar.left + 40, bar.top + 5), kBlue);
  }
  // Background-coloured rectangles read back as the background.
  window.DrawRect(bar, kWhite, background);
  EXPECT_EQ(window.PixelColour(bar.left + 40, bar.top + 5), background);
}

TEST_F(WindowDrawingTest, EmptyRectanglesDrawNothing) {
  // Read before drawing, then compared after three rectangles with no area: zero width, zero
  // height, and right before left.
  const Rgb undrawn = window.PixelColour(bar.left, bar.top);
  window.DrawRect(PixelRect{bar.left, bar.top, bar.left, bar.bottom}, kWhite, kRed);
  window.DrawRect(PixelRect{bar.left, bar.top, bar.right, bar.top}, kWhite, kRed);
  window.DrawRect(PixelRect{bar.right, bar.top, bar.left, bar.bottom}, kWhite, kRed);
  EXPECT_EQ(window.PixelColour(bar.left, bar.top), undrawn);
  // Two pixels wide: outline only.
  window.DrawRect(PixelRect{bar.left, bar.top, bar.left + 2, bar.bottom}, kWhite, kRed);
  // Columns left and left + 1 are both outline, which leaves no room for the red fill.
  EXPECT_EQ(window.PixelColour(bar.left + 1, bar.top + 5), kWhite);
}

TEST_F(WindowDrawingTest, RectanglesReachingOutsideAreClipped) {
  // Covers -50 to 9 both ways. Clipping does not move the outline to the window's edge: the top
  // and left outlines stay out of sight at -50, so (0, 0) is fill, (9, 9) is the visible outline
  // corner and (10, 10) is untouched.
  window.DrawRect(PixelRect{-50, -50, 10, 10}, kWhite, kRed);
  EXPECT_EQ(window.PixelColour(0, 0), kRed);
  EXPECT_EQ(window.PixelColour(9, 9), kWhite);
  EXPECT_EQ(window.PixelColour(10, 10), background);
}

}  // namespace
}  // namespace varnok
