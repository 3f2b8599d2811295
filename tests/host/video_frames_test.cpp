#include "host/capture/video_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// 1920x1080 holds the 4:3 picture at 1440x1080 between black bars: a white picture turns the
// frame's luma white there and black around it.
TEST(VideoFrames, AChosenSizeCentresTheFourByThreePictureOnBlack) {
  host::SizedFrames frames(1920, 1080);
  ASSERT_EQ(frames.bytes(), 1920u * 1080 * 3 / 2);
  const std::vector<std::uint8_t> white(320 * 200 * 3, 255);
  const std::uint8_t* y = frames.convert(white.data());
  for (int row : {0, 539, 1079}) {
    EXPECT_EQ(y[row * 1920 + 239], 16) << row;
    EXPECT_EQ(y[row * 1920 + 240], 235) << row;
    EXPECT_EQ(y[row * 1920 + 1679], 235) << row;
    EXPECT_EQ(y[row * 1920 + 1680], 16) << row;
  }
  const std::uint8_t* cb = y + 1920 * 1080;
  EXPECT_EQ(cb[0], 128);
  EXPECT_EQ(cb[500], 128);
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
