/*
 * Turns an upload position or a count of remaining retries into a bar and its colour. Each mode
 * scales the same value twice, to 255 for the colour and to the inner width for the bar, so the
 * two move together.
 */
#include "firmware/progress_bar.h"

#include <algorithm>

namespace varnok {
namespace {

// Products are formed before the division, in 64 bits so that no position
// the machine can reach overflows. Negative inputs draw an empty bar.
std::int64_t ScaledClamped(std::int64_t value, std::int64_t full, std::int64_t divisor) {
  // An image length of -1 or 0 ends here as an empty bar, before the division.
  if (divisor <= 0) return 0;
  return std::clamp<std::int64_t>(value * full / divisor, 0, full);
}

}  // namespace

ProgressDrawing ComputeUploadProgress(const PixelRect& groupBox, std::uint8_t scale,
                                      std::int32_t uploadAddress, std::int16_t retriesLeft,
                                      std::int32_t imageLength) {
  const int x0 = groupBox.left + 10;
  // A box narrower than 20 pixels gets width 0, since std::clamp needs an upper bound not below
  // its lower one.
  const int fullWidth = std::max(0, (groupBox.right - groupBox.left) - 20);
  const int y0 = groupBox.top + 25;
  const int y1 = groupBox.top + 45;

  ProgressDrawing drawing;
  if (scale == 0) {
    // At 512 of 1024 p is 127, which gives red 128 and green 127.
    const auto p = static_cast<std::uint8_t>(ScaledClamped(uploadAddress, 255, imageLength));
    const auto w = static_cast<int>(ScaledClamped(uploadAddress, fullWidth, imageLength));
    drawing.fill = Rgb{static_cast<std::uint8_t>(255 - p), p, 0};
    drawing.bar = PixelRect{x0, y0, x0 + w, y1};
    return drawing;
  }
  const auto p = static_cast<std::uint8_t>(ScaledClamped(retriesLeft, 255, scale));
  const auto w = static_cast<int>(ScaledClamped(retriesLeft, fullWidth, scale));
  drawing.fill = Rgb{static_cast<std::uint8_t>(255 - p), 0, p};
  drawing.bar = PixelRect{x0, y0, x0 + w, y1};
  if (retriesLeft < scale) drawing.rest = PixelRect{x0 + w, y0, x0 + fullWidth, y1};
  return drawing;
}

}  // namespace varnok
