/*
 * Turns 320x200 RGB pictures into planar YUV in three ways: doubled to 640x400 4:2:0, unscaled
 * 4:4:4, or scaled into a frame of a chosen size with black bars. The first two convert the whole
 * picture on each call. SizedFrames works incrementally: convert finds the source rows that differ
 * from the last picture, expandRow stretches those across the frame width into a cache, and
 * lumaRow and chromaRow mix cached rows into the frame rows that need them. Two frame buffers
 * alternate, and behind_ records the source rows each still lacks.
 */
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
// The luma weights add up to 220 and each chroma row to 0, so black and white land on 16 and 235
// and any grey gets chroma 128.
constexpr Matrix kLimited709 = {{47, 157, 16}, {-26, -86, 112}, {112, -102, -10}, 16};

struct Yuv {
  std::uint8_t y, cb, cr;
};

inline std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// The 128 added before the shift rounds to nearest. White in limited range: 220 * 255 + 128 =
// 56228, shifted 219, plus 16 gives 235. The clamp is needed: pure blue in full range gives Cb 128
// + 128 = 256, one more than a byte holds.
inline Yuv toYuv(const Matrix& m, const std::uint8_t* p) {
  const int r = p[0], g = p[1], b = p[2];
  return {clamp8(((m.y[0] * r + m.y[1] * g + m.y[2] * b + 128) >> 8) + m.yOffset),
          clamp8(((m.cb[0] * r + m.cb[1] * g + m.cb[2] * b + 128) >> 8) + 128),
          clamp8(((m.cr[0] * r + m.cr[1] * g + m.cr[2] * b + 128) >> 8) + 128)};
}

}  // namespace

// `out` takes 6 * kPixels bytes: luma at 640x400, then Cb and Cr at 320x200 each. A source pixel
// fills a 2x2 luma block that has one chroma sample to itself, so no colours are averaged between
// pixels.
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

namespace {

// Two rows mixed byte by byte, `w` of 256 parts from `b`, as the picture scaler mixes pixels.
void mixRows(const std::uint8_t* a, const std::uint8_t* b, int w, std::uint8_t* out, int n) {
  // With no weight on `b` its row is not read at all. Otherwise the sum is cut down, not rounded:
  // 100 and 200 with w = 64 give 32000 >> 8 = 125.
  if (w == 0) {
    std::copy(a, a + n, out);
    return;
  }
  const int v = 256 - w;
  for (int i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((a[i] * v + b[i] * w) >> 8);
}

}  // namespace

// The 4:2:0 layout, with its planes of width / 2 by height / 2, counts on an even width and
// height.
SizedFrames::SizedFrames(int width, int height)
    : width_(width), height_(height),
      source_(static_cast<std::size_t>(kPixels) * 3),
      sourceYuv_(static_cast<std::size_t>(kPixels) * 3),
      rowChanged_(kHeight, true),
      lumaAcross_(static_cast<std::size_t>(kHeight) * width),
      chromaAcross_(static_cast<std::size_t>(kHeight) * width),
      mixed_(static_cast<std::size_t>(width) * 2) {
  scaler_.configure(Scaling::Sharp, width, height);
  rect_ = scaler_.rect();
  const auto& columns = scaler_.columnTaps();
  // Neighbouring columns that copy the same source pixel become one run, and a mixed column stands
  // alone with length 0. If columns 0 to 2 copy pixel 0 and column 3 mixes pixels 0 and 1, the
  // result is a run of length 3 at 0 and a mixed entry at 3.
  for (std::size_t x = 0; x < columns.size(); ++x) {
    const PictureScaler::Tap& t = columns[x];
    auto u16 = [](int v) { return static_cast<std::uint16_t>(v); };
    if (t.w != 0) {
      columnRuns_.push_back({u16(static_cast<int>(x)), 0, u16(t.a), u16(t.b), u16(t.w)});
    } else if (!columnRuns_.empty() && columnRuns_.back().length > 0 && columnRuns_.back().a == t.a) {
      ++columnRuns_.back().length;
    } else {
      columnRuns_.push_back({u16(static_cast<int>(x)), 1, u16(t.a), u16(t.a), 0});
    }
  }
  planeRow_.assign(static_cast<std::size_t>(width), std::uint8_t{128});
  // Black: the bars never change.
  for (int i = 0; i < 2; ++i) {
    std::vector<std::uint8_t>& frame = frames_[i];
    frame.resize(static_cast<std::size_t>(width) * height * 3 / 2);
    std::fill(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(width) * height, std::uint8_t{16});
    std::fill(frame.begin() + static_cast<std::ptrdiff_t>(width) * height, frame.end(), std::uint8_t{128});
    // Both buffers start out lacking all source rows, so each gets the whole picture the first
    // time it is used.
    behind_[i].assign(kHeight, true);
  }
  // expandRow writes luma only inside the picture's columns, so the black at the sides has to be
  // in the cached rows beforehand.
  for (int sy = 0; sy < kHeight; ++sy) {
    std::fill_n(&lumaAcross_[static_cast<std::size_t>(sy) * width], width, std::uint8_t{16});
    std::fill_n(&chromaAcross_[static_cast<std::size_t>(sy) * width], width, std::uint8_t{128});
  }
}

void SizedFrames::expandRow(int sy) {
  std::uint8_t* row = planeRow_.data();  // a chroma plane's row across the frame, black around the picture
  const int half = width_ / 2;
  for (int plane = 0; plane < 3; ++plane) {
    const std::uint8_t* p = &sourceYuv_[static_cast<std::size_t>(plane) * kPixels + static_cast<std::size_t>(sy) * kWidth];
    std::uint8_t* out = (plane == 0 ? &lumaAcross_[static_cast<std::size_t>(sy) * width_] : row) + rect_.x;
    // Scaled up, most columns are runs of one source pixel.
    for (const ColumnRun& r : columnRuns_) {
      if (r.length > 0) std::fill_n(out + r.at, r.length, p[r.a]);
      else out[r.at] = static_cast<std::uint8_t>((p[r.a] * (256 - r.w) + p[r.b] * r.w) >> 8);
    }
    if (plane == 0) continue;
    // Chroma per pair of columns, the mean of the two.
    std::uint8_t* chroma = &chromaAcross_[static_cast<std::size_t>(sy) * width_ + (plane == 2 ? half : 0)];
    // A pair that straddles the picture's edge averages a picture column with the 128 left in
    // planeRow_.
    for (int c = 0; c < half; ++c) chroma[c] = static_cast<std::uint8_t>((row[2 * c] + row[2 * c + 1] + 1) >> 1);
  }
}

// `y` is a frame row and must lie inside the picture, since the taps are indexed from the
// picture's top.
void SizedFrames::lumaRow(int y, std::uint8_t* frame) {
  const PictureScaler::Tap& t = scaler_.rowTaps()[static_cast<std::size_t>(y - rect_.y)];
  mixRows(&lumaAcross_[static_cast<std::size_t>(t.a) * width_], &lumaAcross_[static_cast<std::size_t>(t.b) * width_], t.w,
          &frame[static_cast<std::size_t>(y) * width_], width_);
}

void SizedFrames::chromaRow(int cy, std::uint8_t* frame) {
  const auto& rows = scaler_.rowTaps();
  const int half = width_ / 2;
  std::uint8_t* cb = &frame[static_cast<std::size_t>(width_) * height_ + static_cast<std::size_t>(cy) * half];
  std::uint8_t* cr = cb + static_cast<std::size_t>(half) * (height_ / 2);
  // Each of the two frame rows: its taps, or black when it is a bar.
  const std::uint8_t* black = nullptr;
  const std::uint8_t* rowsOf[2][2];
  int weight[2];
  for (int i = 0; i < 2; ++i) {
    const int y = 2 * cy + i - rect_.y;
    if (y < 0 || y >= rect_.h) {
      rowsOf[i][0] = rowsOf[i][1] = black;
      weight[i] = 0;
      continue;
    }
    const PictureScaler::Tap& t = rows[static_cast<std::size_t>(y)];
    rowsOf[i][0] = &chromaAcross_[static_cast<std::size_t>(t.a) * width_];
    rowsOf[i][1] = &chromaAcross_[static_cast<std::size_t>(t.b) * width_];
    weight[i] = t.w;
  }
  // Both frame rows one source row (most rows when the picture is scaled up): the mean is that row.
  if (rowsOf[0][0] != black && rowsOf[0][0] == rowsOf[1][0] && weight[0] == 0 && weight[1] == 0) {
    // Averaging a row with itself changes nothing, so copying gives the same bytes as the general
    // path below.
    std::copy(rowsOf[0][0], rowsOf[0][0] + half, cb);
    std::copy(rowsOf[0][0] + half, rowsOf[0][0] + 2 * half, cr);
    return;
  }
  std::uint8_t* top = mixed_.data();
  std::uint8_t* bottom = top + width_;
  for (int i = 0; i < 2; ++i) {
    std::uint8_t* out = i == 0 ? top : bottom;
    if (rowsOf[i][0] == black) std::fill_n(out, width_, std::uint8_t{128});
    else mixRows(rowsOf[i][0], rowsOf[i][1], weight[i], out, width_);
  }
  for (int c = 0; c < half; ++c) {
    cb[c] = static_cast<std::uint8_t>((top[c] + bottom[c] + 1) >> 1);
    cr[c] = static_cast<std::uint8_t>((top[half + c] + bottom[half + c] + 1) >> 1);
  }
}

// The returned frame stays untouched during the next call and is updated by the one after it,
// since the two buffers take turns.
const std::uint8_t* SizedFrames::convert(const std::uint8_t* rgb) {
  constexpr std::size_t kRowBytes = kWidth * 3;
  bool any = false;
  for (int sy = 0; sy < kHeight; ++sy) {
    const std::uint8_t* in = rgb + sy * kRowBytes;
    std::uint8_t* seen = &source_[sy * kRowBytes];
    // While fresh_ is set there is no earlier picture to compare with, so all rows count as
    // changed.
    const bool changed = fresh_ || !std::equal(in, in + kRowBytes, seen);
    rowChanged_[static_cast<std::size_t>(sy)] = changed;
    if (!changed) continue;
    any = true;
    std::copy(in, in + kRowBytes, seen);
    for (int x = 0; x < kWidth; ++x) {
      const Yuv c = toYuv(kLimited709, in + 3 * x);
      const int i = sy * kWidth + x;
      sourceYuv_[static_cast<std::size_t>(i)] = c.y;
      sourceYuv_[static_cast<std::size_t>(kPixels + i)] = c.cb;
      sourceYuv_[static_cast<std::size_t>(2 * kPixels + i)] = c.cr;
    }
    expandRow(sy);
  }
  fresh_ = false;
  // This buffer takes the rows changed now and those it missed while the other was made; the
  // other one misses these.
  std::uint8_t* frame = frames_[next_].data();
  std::vector<bool>& behind = behind_[next_];
  std::vector<bool>& otherBehind = behind_[1 - next_];
  next_ = 1 - next_;
  for (int sy = 0; sy < kHeight; ++sy) {
    const auto row = static_cast<std::size_t>(sy);
    // If row 5 changes in one picture and the next is identical, the second call still redraws row
    // 5, because its buffer was marked here.
    if (rowChanged_[row]) otherBehind[row] = true;
    if (rowChanged_[row] || behind[row]) any = true;
    behind[row] = behind[row] || rowChanged_[row];
  }
  if (!any) return frame;
  const auto& rows = scaler_.rowTaps();
  auto touched = [&](int y) {  // a frame row of the picture whose source rows this buffer lacks
    const int py = y - rect_.y;
    if (py < 0 || py >= rect_.h) return false;
    const PictureScaler::Tap& t = rows[static_cast<std::size_t>(py)];
    // A scaled row can mix two source rows, so a change in either one makes it stale.
    return behind[static_cast<std::size_t>(t.a)] || behind[static_cast<std::size_t>(t.b)];
  };
  for (int y = rect_.y; y < rect_.y + rect_.h; ++y)
    if (touched(y)) lumaRow(y, frame);
  // The bounds take in chroma rows that are half bar: a picture on frame rows 25 to 174 needs
  // chroma rows 12 to 87, the first covering frame rows 24 and 25.
  for (int cy = rect_.y / 2; cy < std::min(height_ / 2, (rect_.y + rect_.h + 1) / 2); ++cy)
    if (touched(2 * cy) || touched(2 * cy + 1)) chromaRow(cy, frame);
  // Cleared only after both passes, since touched reads these flags for chroma as well as luma.
  behind.assign(kHeight, false);
  return frame;
}

}  // namespace host
