/*
 * Checks the geometry and colours of the upload progress bar as plain values, without drawing
 * anything. Each case passes a scale, an upload address, a retry count and an image length to
 * ComputeUploadProgress and compares the bar, its fill and the optional rectangle to its right. A
 * scale of 15 gives a countdown over the retries, and a scale of 0 gives progress by address. The
 * table shares one box, so only the right edge of the bar moves, while a last test uses another
 * box.
 */
#include "firmware/progress_bar.h"

#include <gtest/gtest.h>

namespace varnok {
namespace {

// Box 1052 at left 20, top 100, right 320: bar from x 30, full width 280,
// rows 125 to 144.
constexpr PixelRect kBox{20, 100, 320, 180};

struct ProgressCase {
  const char* name;
  std::uint8_t scale;
  std::int32_t uploadAddress;
  std::int16_t retriesLeft;
  std::int32_t imageLength;
  Rgb fill;
  // One past the last filled column: the left edge 30 plus the scaled width, so 14 of 15 retries
  // give 30 + 261 = 291 and a full bar ends at 310.
  int barRight;
  // Set only when a countdown bar is shorter than the full width; it then runs from barRight to
  // 310.
  std::optional<PixelRect> rest;
};

class ProgressBarTest : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressBarTest, DrawsTheBar) {
  const ProgressCase& c = GetParam();
  const ProgressDrawing drawing =
      ComputeUploadProgress(kBox, c.scale, c.uploadAddress, c.retriesLeft, c.imageLength);
  EXPECT_EQ(drawing.bar, (PixelRect{30, 125, c.barRight, 145}));
  EXPECT_EQ(drawing.fill, c.fill);
  EXPECT_EQ(drawing.rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ProgressBarTest,
    ::testing::Values(
        // Countdown: a full blue bar while every request is left.
        ProgressCase{"Retries15", 15, 0, 15, 8, {0, 0, 255}, 310, std::nullopt},
        // 14 * 255 / 15 = 238; 14 * 280 / 15 = 261; the last fifteenth in background.
        ProgressCase{"Retries14", 15, 0, 14, 8, {17, 0, 238}, 291, PixelRect{291, 125, 310, 145}},
        // 255 / 15 = 17; 280 / 15 = 18.
        ProgressCase{"Retries1", 15, 0, 1, 8, {238, 0, 17}, 48, PixelRect{48, 125, 310, 145}},
        ProgressCase{"Retries0", 15, 0, 0, 8, {255, 0, 0}, 30, PixelRect{30, 125, 310, 145}},
        ProgressCase{"MoreRetriesThanTheScale", 15, 0, 16, 8, {0, 0, 255}, 310, std::nullopt},
        // Address mode: red at the first block, nothing drawn to the right.
        ProgressCase{"FirstBlock", 0, 0, 5, 1028, {255, 0, 0}, 30, std::nullopt},
        // 1024 * 255 / 1028 = 254; 1024 * 280 / 1028 = 278.
        ProgressCase{"SecondBlock", 0, 1024, 5, 1028, {1, 254, 0}, 308, std::nullopt},
        ProgressCase{"Finished", 0, 1028, 5, 1028, {0, 255, 0}, 310, std::nullopt},
        // 0xFFC00 * 255 / 0x100000 = 254; 0xFFC00 * 280 / 0x100000 = 279.
        ProgressCase{
            "LastBlockOfAFullImage", 0, 0xFFC00, 5, 0x100000, {1, 254, 0}, 309, std::nullopt},
        ProgressCase{"NoImageDrawsNothing", 0, 0, 5, 0, {255, 0, 0}, 30, std::nullopt}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) {
      return std::string(info.param.name);
    });

TEST(ProgressBar, FollowsTheBoxWhereverItIs) {
  // The margins are 10 at each side and the bar starts 25 below the top, so a box 120 wide leaves
  // a full bar 100 wide.
  const ProgressDrawing drawing = ComputeUploadProgress(PixelRect{0, 0, 120, 60}, 15, 0, 15, 4);
  EXPECT_EQ(drawing.bar, (PixelRect{10, 25, 110, 45}));
}

}  // namespace
}  // namespace varnok
