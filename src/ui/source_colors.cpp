#include "ui/source_colors.h"

#include <array>

namespace varnok {
namespace {

// Hues in degrees, each next one far from those before it.
constexpr std::array<int, 8> kHues = {210, 20, 120, 290, 50, 180, 340, 90};

}  // namespace

QColor SourceColor(int sourceIndex) {
  const auto count = static_cast<int>(kHues.size());
  const int wrapped = ((sourceIndex % count) + count) % count;
  // Past the first round the same hues come back darker.
  const int value = sourceIndex >= count ? 150 : 210;
  return QColor::fromHsv(kHues[static_cast<std::size_t>(wrapped)], 200, value);
}

QColor SourceTint(int sourceIndex) {
  const QColor color = SourceColor(sourceIndex);
  return QColor::fromHsv(color.hsvHue(), 70, 255);
}

}  // namespace varnok
