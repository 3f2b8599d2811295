#include "host/video_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SharpFit, LargestFourByThreeAreaCentredWithTheWholeStepThatFits) {
  const struct {
    int width, height;
    host::SharpFit expected;
  } cases[] = {
      {1920, 1080, {1440, 1080, 4, 240, 0}},  // 1280x800 first, then smoothly to 1440x1080
      {3840, 2160, {2880, 2160, 9, 480, 0}},
      {640, 480, {640, 480, 2, 0, 0}},
      {1080, 1920, {1080, 810, 3, 0, 554}},  // upright: bars above and below
      {400, 300, {400, 300, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const host::SharpFit f = host::sharpFit(c.width, c.height);
    EXPECT_EQ(f.areaWidth, c.expected.areaWidth);
    EXPECT_EQ(f.areaHeight, c.expected.areaHeight);
    EXPECT_EQ(f.step, c.expected.step);
    EXPECT_EQ(f.left, c.expected.left);
    EXPECT_EQ(f.top, c.expected.top);
  }
}

// Every source pixel becomes a 2x2 luma block and one chroma sample, so 4:2:0 loses no colour.
TEST(VideoFrames, DoubledFrameKeepsEachPixelsOwnColour) {
  std::vector<std::uint8_t> rgb(320 * 200 * 3, 0), out(host::kDoubledFrameBytes);
  const std::uint8_t red[3] = {255, 0, 0};
  std::copy(red, red + 3, &rgb[(7 * 320 + 5) * 3]);  // pixel (5, 7)
  host::toYuv420Doubled(rgb.data(), out.data());
  const std::uint8_t* y = out.data();
  const std::uint8_t* cb = y + 640 * 400;
  const std::uint8_t* cr = cb + 320 * 200;
  for (int dy = 0; dy < 2; ++dy)
    for (int dx = 0; dx < 2; ++dx) EXPECT_EQ(y[(14 + dy) * 640 + 10 + dx], 63);  // 16 + 0.2126 * 219
  EXPECT_EQ(y[14 * 640 + 12], 16) << "black beside it";
  EXPECT_EQ(cr[7 * 320 + 5], 240);
  EXPECT_EQ(cb[7 * 320 + 5], 102);
  EXPECT_EQ(cr[7 * 320 + 6], 128);
}

}  // namespace
