// Geometry and colours of the upload progress bar drawn in the
// "Firmware Update" box. Pure arithmetic; the window draws the result.
#pragma once

#include <cstdint>
#include <optional>

#include "common/geometry.h"

namespace varnok {

struct ProgressDrawing {
  PixelRect bar;  // white outline, filled with `fill`
  Rgb fill;
  std::optional<PixelRect> rest;  // countdown mode: filled with the background
};

// scale 0: address mode (uploadAddress of imageLength, red to green);
// otherwise countdown mode (retriesLeft of scale, blue to red).
ProgressDrawing ComputeUploadProgress(const PixelRect& groupBox, std::uint8_t scale,
                                      std::int32_t uploadAddress, std::int16_t retriesLeft,
                                      std::int32_t imageLength);

}  // namespace varnok
