// The level plot on an injected time line: what it keeps of the last 60 s,
// and where it draws a channel's levels (read back from the painted pixels).
#include "ui/level_plot.h"

#include <QImage>

#include "ui/ui_test_support.h"

namespace varnok {
namespace {

using std::chrono::seconds;

class LevelPlotTest : public test::ApplicationTest {
 protected:
  static LevelPlot::Levels With(int channel, std::uint8_t level) {
    LevelPlot::Levels levels{};
    levels[static_cast<std::size_t>(channel - 1)] = level;
    return levels;
  }
  // Whether `color` is painted within a pixel of `point`.
  static bool PaintedNear(const QImage& picture, QPointF point, const QColor& color) {
    const QPoint centre = point.toPoint();
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        const QPoint at = centre + QPoint(dx, dy);
        if (picture.rect().contains(at) && picture.pixelColor(at) == color) return true;
      }
    }
    return false;
  }
  const rig::Clock::time_point t0_ = rig::Clock::time_point{} + std::chrono::hours(1);
};

TEST_F(LevelPlotTest, KeepsTheLastSixtySecondsAndTheLevelTheyStartFrom) {
  LevelPlot plot;
  struct Step {
    int addAt;      // seconds after t0 a sample is added, or -1
    int advanceTo;  // seconds after t0 the axis is moved to, or -1
    std::vector<int> kept;
  };
  const Step steps[] = {
      {0, -1, {0}},
      {10, -1, {0, 10}},
      {30, -1, {0, 10, 30}},
      {-1, 60, {0, 10, 30}},
      // Window from 15 s: the sample of 10 s is the level it starts from.
      {-1, 75, {10, 30}},
      {80, -1, {10, 30, 80}},
      {-1, 139, {30, 80}},
      // Window from 80 s: the sample of 80 s is its start.
      {-1, 140, {80}},
      // Nothing heard for 60 s: nothing is drawn.
      {-1, 141, {}},
  };
  for (const Step& step : steps) {
    if (step.addAt >= 0) plot.AddSample(t0_ + seconds(step.addAt), With(1, 9));
    if (step.advanceTo >= 0) plot.AdvanceTo(t0_ + seconds(step.advanceTo));
    std::vector<int> kept;
    for (const LevelPlot::Sample& sample : plot.samples()) {
      kept.push_back(
          static_cast<int>(std::chrono::duration_cast<seconds>(sample.at - t0_).count()));
    }
    EXPECT_EQ(kept, step.kept) << "after " << step.addAt << " / " << step.advanceTo;
  }
}

// Two sources fighting over channel 5 make its level jump every second:
// the plot shows both levels along the whole window, in the channel's colour,
// and channel 6, which holds still, only at its own level.
TEST_F(LevelPlotTest, AFlickeringChannelIsDrawnAtBothLevels) {
  LevelPlot plot;
  plot.resize(600, 200);
  plot.SetChannels({5, 6});
  for (int second = 0; second <= 60; ++second) {
    LevelPlot::Levels levels{};
    levels[4] = second % 2 == 0 ? 255 : 40;
    levels[5] = 128;
    plot.AddSample(t0_ + seconds(second), levels);
  }
  const QImage picture = plot.grab().toImage();
  const QColor flicker = LevelPlot::ChannelColor(0);
  const QColor steady = LevelPlot::ChannelColor(1);
  for (int second : {2, 30, 58}) {
    // Halfway through a second the level of its start holds.
    const auto at = t0_ + seconds(second) + std::chrono::milliseconds(500);
    EXPECT_TRUE(PaintedNear(picture, plot.PointOf(at, 255), flicker)) << second;
    EXPECT_TRUE(PaintedNear(picture, plot.PointOf(at + seconds(1), 40), flicker)) << second;
    EXPECT_FALSE(PaintedNear(picture, plot.PointOf(at, 40), flicker)) << second;
    EXPECT_TRUE(PaintedNear(picture, plot.PointOf(at, 128), steady)) << second;
    EXPECT_FALSE(PaintedNear(picture, plot.PointOf(at, 200), steady)) << second;
  }
  EXPECT_EQ(plot.PointOf(t0_ + seconds(60), 255).x(), plot.PointOf(t0_ + seconds(60), 0).x());
  EXPECT_LT(plot.PointOf(t0_, 0).x(), plot.PointOf(t0_ + seconds(30), 0).x());
}

TEST_F(LevelPlotTest, ChannelsOutsideTheUniverseAreNotChosen) {
  LevelPlot plot;
  plot.SetChannels({0, 1, 512, 513, -4});
  EXPECT_EQ(plot.channels(), (std::vector<int>{1, 512}));
}

}  // namespace
}  // namespace varnok
