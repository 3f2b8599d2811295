#include "host/capture/video_frames.h"

#include <algorithm>

namespace host {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr int kPixels = kWidth * kHeight;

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

inline Yuv toYuv(const Matrix& m, const std::uint8_t* p) {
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
      const Yuv c = toYuv(kLimited709, rgb + 3 * (row * kWidth + x));
      top[2 * x] = top[2 * x + 1] = bottom[2 * x] = bottom[2 * x + 1] = c.y;
      cb[row * kWidth + x] = c.cb;
      cr[row * kWidth + x] = c.cr;
    }
  }
}

void toYuv444(const std::uint8_t* rgb, std::uint8_t* out, bool fullRange601) {
  const Matrix& m = fullRange601 ? kFull601 : kLimited709;
  for (int i = 0; i < kPixels; ++i) {
    const Yuv c = toYuv(m, rgb + 3 * i);
    out[i] = c.y;
    out[kPixels + i] = c.cb;
    out[2 * kPixels + i] = c.cr;
  }
}

SizedFrames::SizedFrames(int width, int height)
    : width_(width), height_(height),
      canvas_(static_cast<std::size_t>(width) * height, 0),
      frame_(static_cast<std::size_t>(width) * height * 3 / 2) {
  scaler_.configure(Scaling::Sharp, width, height);
  convertRows(0, height_);
}

const std::uint8_t* SizedFrames::convert(const std::uint8_t* rgb) {
  const PixelRect& r = scaler_.rect();
  for (const RowSpan& span : scaler_.update(rgb)) {
    scaler_.render(span.first, span.last, &canvas_[static_cast<std::size_t>(r.y + span.first) * width_ + r.x],
                   sizeof(std::uint32_t) * static_cast<std::size_t>(width_));
    convertRows((r.y + span.first) & ~1, std::min(height_, (r.y + span.last + 1) & ~1));
  }
  return frame_.data();
}

void SizedFrames::convertRows(int first, int last) {
  std::uint8_t* y = frame_.data();
  std::uint8_t* cb = y + static_cast<std::size_t>(width_) * height_;
  std::uint8_t* cr = cb + static_cast<std::size_t>(width_ / 2) * (height_ / 2);
  auto channels = [](std::uint32_t p, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(p >> 16);
    out[1] = static_cast<std::uint8_t>(p >> 8);
    out[2] = static_cast<std::uint8_t>(p);
  };
  for (int row = first; row < last; row += 2) {
    const std::uint32_t* top = &canvas_[static_cast<std::size_t>(row) * width_];
    const std::uint32_t* bottom = top + width_;
    for (int x = 0; x < width_; x += 2) {
      int sum[3] = {0, 0, 0};
      for (const std::uint32_t* p : {top + x, top + x + 1, bottom + x, bottom + x + 1}) {
        std::uint8_t c[3];
        channels(*p, c);
        for (int k = 0; k < 3; ++k) sum[k] += c[k];
        const std::size_t at = static_cast<std::size_t>(p - canvas_.data());
        y[at] = toYuv(kLimited709, c).y;
      }
      const std::uint8_t mean[3] = {static_cast<std::uint8_t>((sum[0] + 2) / 4), static_cast<std::uint8_t>((sum[1] + 2) / 4),
                                    static_cast<std::uint8_t>((sum[2] + 2) / 4)};
      const Yuv c = toYuv(kLimited709, mean);
      const std::size_t at = static_cast<std::size_t>(row / 2) * (width_ / 2) + x / 2;
      cb[at] = c.cb;
      cr[at] = c.cr;
    }
  }
}

}  // namespace host
