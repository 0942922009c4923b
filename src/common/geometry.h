#pragma once

#include <cstdint>

namespace varnok {

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// Pixel rectangle: covers left..right-1 and top..bottom-1.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

}  // namespace varnok
