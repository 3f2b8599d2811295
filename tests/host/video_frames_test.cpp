#include "host/capture/video_frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "host/capture/picture_scaler.h"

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

// The frame at a chosen size against the picture the window's scaler draws at that size, turned
// into BT.709 limited-range 4:2:0 pixel by pixel in floating point: a byte or two apart at most
// (the planes are scaled after the colour conversion, not before), in every plane and row, also
// when a second picture changes only some rows and at sizes whose picture starts on an odd row or
// column.
TEST(VideoFrames, AChosenSizeIsTheScaledPictureInYuv) {
  std::vector<std::uint8_t> first(320 * 200 * 3), second;
  std::srand(7);
  for (std::size_t i = 0; i < first.size(); i += 3)
    for (int k = 0; k < 3; ++k) first[i + k] = static_cast<std::uint8_t>((i / 3 % 320 / 9 * 37 + i / 960 / 7 * 91 + k * 80) % 256);
  second = first;
  for (int row : {0, 57, 58, 199})
    for (int x = 0; x < 320 * 3; ++x) second[row * 960 + x] = static_cast<std::uint8_t>(std::rand());
  // The third goes into the first one's buffer, which has yet to take the second's rows too.
  std::vector<std::uint8_t> third = second;
  for (int x = 0; x < 320 * 3; ++x) third[100 * 960 + x] = static_cast<std::uint8_t>(std::rand());
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1920, 1080}, {3840, 2160}, {1000, 1080}, {722, 400}, {640, 480}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    host::SizedFrames frames(w, h);
    frames.convert(first.data());
    const std::uint8_t* before = frames.convert(second.data());
    const std::vector<std::uint8_t> kept(before, before + frames.bytes());
    const std::uint8_t* frame = frames.convert(third.data());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), before)) << "the frame before stays until the call after next";
    host::PictureScaler scaler;
    scaler.configure(host::Scaling::Sharp, w, h);
    scaler.update(third.data());
    const host::PixelRect r = scaler.rect();
    std::vector<std::uint32_t> canvas(static_cast<std::size_t>(w) * h, 0);
    scaler.render(0, r.h, &canvas[static_cast<std::size_t>(r.y) * w + r.x], sizeof(std::uint32_t) * w);
    auto rgb = [&](int x, int y, int k) { return double(canvas[static_cast<std::size_t>(y) * w + x] >> (16 - 8 * k) & 0xFF) / 255; };
    int worst = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double luma = 0.2126 * rgb(x, y, 0) + 0.7152 * rgb(x, y, 1) + 0.0722 * rgb(x, y, 2);
        worst = std::max(worst, std::abs(frame[static_cast<std::size_t>(y) * w + x] - int(std::lround(16 + 219 * luma))));
      }
    const std::uint8_t* cb = frame + static_cast<std::size_t>(w) * h;
    const std::uint8_t* cr = cb + static_cast<std::size_t>(w / 2) * (h / 2);
    for (int y = 0; y < h; y += 2)
      for (int x = 0; x < w; x += 2) {
        double u = 0, v = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const double R = rgb(x + dx, y + dy, 0), G = rgb(x + dx, y + dy, 1), B = rgb(x + dx, y + dy, 2);
            const double luma = 0.2126 * R + 0.7152 * G + 0.0722 * B;
            u += (B - luma) / 1.8556 / 4;
            v += (R - luma) / 1.5748 / 4;
          }
        const std::size_t at = static_cast<std::size_t>(y / 2) * (w / 2) + x / 2;
        worst = std::max(worst, std::abs(cb[at] - int(std::lround(128 + 224 * u))));
        worst = std::max(worst, std::abs(cr[at] - int(std::lround(128 + 224 * v))));
      }
    EXPECT_LE(worst, 2);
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
