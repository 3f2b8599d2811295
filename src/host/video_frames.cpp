/*
 * Converts 320x200 RGB pictures to planar Y, Cb, Cr in integer arithmetic, and works out where the
 * picture sits in a frame of another size. Both frame writers share one per-pixel conversion and
 * differ in matrix and plane layout. The filter text is built from the computed fit, so the two
 * agree.
 */
#include "host/video_frames.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;

// Each chroma row sums to 0, so grey lands on exactly 128. The Y weights sum to 256 for full range
// and 220 for limited, where white gives (220 * 255 + 128) >> 8 = 219, plus 16 is 235.
struct Matrix {
  int y[3], cb[3], cr[3];  // weights of R, G, B in 1/256
  int yOffset;
};
// BT.601 full range, and BT.709 with Y in 16..235 and chroma in 16..240.
constexpr Matrix kFull601 = {{77, 150, 29}, {-43, -85, 128}, {128, -107, -21}, 0};
constexpr Matrix kLimited709 = {{47, 157, 16}, {-26, -86, 112}, {112, -102, -10}, 16};

struct Yuv {
  std::uint8_t y, cb, cr;
};

inline std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Adding 128 before the shift rounds to nearest. Full-range pure blue reaches Cb 128 + 128 = 256,
// which the clamp holds at 255.
inline Yuv convert(const Matrix& m, const std::uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  return {clamp8(((m.y[0] * r + m.y[1] * g + m.y[2] * b + 128) >> 8) + m.yOffset),
          clamp8(((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b + 128) >> 8) + 128),
          clamp8(((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b + 128) >> 8) + 128)};
}

}  // namespace

void toYuv420Doubled(const std::uint8_t* rgb, std::uint8_t* out) {
  std::uint8_t* y = out;
  std::uint8_t* cb = out + 4 * kPixels;
  std::uint8_t* cr = cb + kPixels;
  for (int row = 0; row < kHeight; ++row) {
    std::uint8_t* top = y + (2 * row) * (2 * kWidth);
    std::uint8_t* bottom = top + 2 * kWidth;
    for (int x = 0; x < kWidth; ++x) {
      const Yuv c = convert(kLimited709, rgb + 3 * (row * kWidth + x));
      top[2 * x] = top[2 * x + 1] = bottom[2 * x] = bottom[2 * x + 1] = c.y;
      cb[row * kWidth + x] = c.cb;
      cr[row * kWidth + x] = c.cr;
    }
  }
}

void toYuv444(const std::uint8_t* rgb, std::uint8_t* out, bool fullRange601) {
  const Matrix& m = fullRange601 ? kFull601 : kLimited709;
  for (int i = 0; i < kPixels; ++i) {
    const Yuv c = convert(m, rgb + 3 * i);
    out[i] = c.y;
    out[kPixels + i] = c.cb;
    out[2 * kPixels + i] = c.cr;
  }
}

// For 1920x1080 the height limits: area 1440x1080, step min(4, 5) = 4, left 240, top 0.
SharpFit sharpFit(int width, int height) {
  SharpFit fit;
  if (static_cast<long>(width) * 3 >= static_cast<long>(height) * 4) {
    fit.areaHeight = height;
    fit.areaWidth = height * 4 / 3;
  } else {
    fit.areaWidth = width;
    fit.areaHeight = width * 3 / 4;
  }
  fit.areaWidth &= ~1;
  fit.areaHeight &= ~1;
  // Uses the areas already rounded to even; stays at 1 when the area is smaller than the picture,
  // leaving the shrinking to the smooth scaling.
  fit.step = std::max(1, std::min(fit.areaWidth / kWidth, fit.areaHeight / kHeight));
  fit.left = ((width - fit.areaWidth) / 2) & ~1;
  fit.top = ((height - fit.areaHeight) / 2) & ~1;
  return fit;
}

std::string sharpFilter(int width, int height) {
  const SharpFit f = sharpFit(width, height);
  return "scale=" + std::to_string(kWidth * f.step) + ":" + std::to_string(kHeight * f.step) +
         ":flags=neighbor,scale=" + std::to_string(f.areaWidth) + ":" + std::to_string(f.areaHeight) +
         ":flags=bilinear,pad=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
         std::to_string(f.left) + ":" + std::to_string(f.top) + ":black,setsar=1";
}

}  // namespace host
