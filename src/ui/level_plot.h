// A picture of chosen channels' levels over the last 60 seconds: time runs
// left to right on a fixed axis ending at the newest moment it was told, the
// level 0..255 bottom to top, one line per channel in a colour of its own.
// A level that jumps back and forth shows as a comb, seen at once. Samples
// older than the window are dropped as newer ones come.
#pragma once

#include <QWidget>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "rig/core/engine_clock.h"

namespace varnok {

class LevelPlot final : public QWidget {
 public:
  static constexpr std::chrono::seconds kWindow{60};
  using Levels = std::array<std::uint8_t, 512>;

  struct Sample {
    rig::Clock::time_point at;
    Levels levels;
  };

  explicit LevelPlot(QWidget* parent = nullptr);

  // The merged levels of the universe at `at` (from the caller's clock).
  void AddSample(rig::Clock::time_point at, const Levels& levels);
  // Moves the end of the time axis without a sample (nothing heard).
  void AdvanceTo(rig::Clock::time_point now);
  // Another universe: the history goes.
  void Clear();
  // 1..512; the history of every channel is kept, so a new choice shows at
  // once what was heard before.
  void SetChannels(std::vector<int> channels);

  const std::vector<int>& channels() const { return channels_; }
  const std::deque<Sample>& samples() const { return samples_; }
  // The colour the line of the n-th chosen channel is drawn in.
  static QColor ChannelColor(int n);
  // Where a level heard at `at` is drawn, for the widget's current size.
  QPointF PointOf(rig::Clock::time_point at, std::uint8_t level) const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DropOlderThanWindow();
  QRectF PlotArea() const;

  std::deque<Sample> samples_;
  std::vector<int> channels_;
  rig::Clock::time_point end_{};
};

}  // namespace varnok
