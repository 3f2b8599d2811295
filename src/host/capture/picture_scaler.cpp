#include "host/capture/picture_scaler.h"

// Integer pixel work only, no floating point, in loops made to run in vector registers: GCC at
// -O2 vectorises only where its cheapest cost model is sure of a gain, so this file asks for the
// vectoriser on every loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("tree-vectorize", "tree-slp-vectorize")
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

constexpr int kAspectWidth = 320;  // the picture's shape on a 4:3 monitor
constexpr int kAspectHeight = 240;

// Two 0x00RRGGBB pixels mixed, `w` of 256 parts from `b`; two channels per multiply.
inline std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

// Two rows mixed byte by byte (the compiler does this in vector registers).
void mixRows(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst, int bytes, int w) {
  const int v = 256 - w;
  for (int i = 0; i < bytes; ++i) dst[i] = static_cast<std::uint8_t>((a[i] * v + b[i] * w) >> 8);
}

// Each source pixel `Run` times across.
template <int Run>
void repeatColumns(const std::uint32_t* src, std::uint32_t* dst) {
  for (int x = 0; x < kDisplayWidth; ++x)
    for (int i = 0; i < Run; ++i) dst[x * Run + i] = src[x];
}

PixelRect aspectRect(int w, int h) {
  PixelRect r;
  if (static_cast<long>(w) * kAspectHeight >= static_cast<long>(h) * kAspectWidth) {
    r.h = h;
    r.w = h * kAspectWidth / kAspectHeight;
  } else {
    r.w = w;
    r.h = w * kAspectHeight / kAspectWidth;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

}  // namespace

int blockHeight(int across) { return (across * 6 + 2) / 5; }

PixelRect pictureRect(Scaling scaling, int outW, int outH) {
  outW = std::max(outW, 1);
  outH = std::max(outH, 1);
  switch (scaling) {
    case Scaling::Integer: {
      // Every block `across` x `down` that fits, `down` from `across` (square pixels, a picture
      // flatter than 4:3) up to blockHeight(across) (the monitor's tall pixels, 4:3 as near as
      // whole numbers come): the tallest picture, and of those the one nearest 4:3. 1366x768
      // gets 3x3 (960x600), 1920x1080 4x5 (1280x1000, not the flatter 5x5 of the same height).
      PixelRect best{};
      long bestMiss = 0;  // |3w - 4h| over h, compared by cross-multiplying
      for (int across = outW / kDisplayWidth; across >= 1; --across)
        for (int down = std::min(blockHeight(across), outH / kDisplayHeight); down >= across; --down) {
          const int w = across * kDisplayWidth, h = down * kDisplayHeight;
          const long miss = std::labs(3L * w - 4L * h);
          if (best.h == 0 || h > best.h || (h == best.h && miss * best.h < bestMiss * h)) {
            best = PixelRect{(outW - w) / 2, (outH - h) / 2, w, h};
            bestMiss = miss;
          }
        }
      if (best.h > 0) return best;
      return aspectRect(outW, outH);  // smaller than the picture itself: shrink as sharp does
    }
    case Scaling::Stretch:
      return PixelRect{0, 0, outW, outH};
    case Scaling::Sharp:
      break;
  }
  return aspectRect(outW, outH);
}

// Nearest neighbour up to `prescale` times the source, then linear to the output: pixels stay
// sharp squares and only an edge between two source pixels gets one mixed output pixel.
std::vector<PictureScaler::Tap> PictureScaler::sharpTaps(int source, int output, int prescale) {
  std::vector<Tap> taps(output);
  const long big = static_cast<long>(source) * prescale;
  for (int o = 0; o < output; ++o) {
    // Centre of output pixel o in the prescaled picture, in halves of an output pixel.
    const long num = std::max(0L, (2L * o + 1) * big - output);
    const long den = 2L * output;
    const long i = std::min(num / den, big - 1);
    const long j = std::min(i + 1, big - 1);
    Tap& t = taps[o];
    t.a = static_cast<int>(i / prescale);
    t.b = static_cast<int>(j / prescale);
    t.w = t.a == t.b ? 0 : static_cast<int>((num % den) * 256 / den);
    if (t.w == 0) t.b = t.a;
  }
  return taps;
}

std::vector<PictureScaler::Tap> PictureScaler::blockTaps(int source, int block) {
  std::vector<Tap> taps(static_cast<std::size_t>(source) * block);
  for (std::size_t o = 0; o < taps.size(); ++o) taps[o].a = taps[o].b = static_cast<int>(o) / block;
  return taps;
}

void PictureScaler::configure(Scaling scaling, int outW, int outH) {
  rect_ = pictureRect(scaling, outW, outH);
  const bool blocks = scaling == Scaling::Integer && rect_.w % kDisplayWidth == 0 && rect_.h % kDisplayHeight == 0;
  if (blocks) {
    columns_ = blockTaps(kDisplayWidth, rect_.w / kDisplayWidth);
    rows_ = blockTaps(kDisplayHeight, rect_.h / kDisplayHeight);
  } else {
    const int prescale = std::max(1, std::min(rect_.w / kDisplayWidth, rect_.h / kDisplayHeight));
    columns_ = sharpTaps(kDisplayWidth, rect_.w, prescale);
    rows_ = sharpTaps(kDisplayHeight, rect_.h, prescale);
  }
  columnsMix_ = std::any_of(columns_.begin(), columns_.end(), [](const Tap& t) { return t.w != 0; });
  columnRun_ = 0;
  if (!columnsMix_ && rect_.w % kDisplayWidth == 0) {
    const int run = rect_.w / kDisplayWidth;
    bool uniform = true;
    for (int x = 0; x < rect_.w && uniform; ++x) uniform = columns_[x].a == x / run;
    if (uniform) columnRun_ = run;
  }
  source_.assign(kDisplayBytes, 0);
  expanded_.assign(static_cast<std::size_t>(kDisplayHeight) * rect_.w, 0);
  sourceChanged_.assign(kDisplayHeight, true);
  fresh_ = true;
}

void PictureScaler::expandRow(int sy) {
  const std::uint32_t* src = &source_[static_cast<std::size_t>(sy) * kDisplayWidth];
  std::uint32_t* dst = &expanded_[static_cast<std::size_t>(sy) * rect_.w];
  switch (columnRun_) {  // the common whole multiples, with the run length known to the compiler
    case 2: return repeatColumns<2>(src, dst);
    case 3: return repeatColumns<3>(src, dst);
    case 4: return repeatColumns<4>(src, dst);
    case 5: return repeatColumns<5>(src, dst);
    default: break;
  }
  if (!columnsMix_) {
    for (int x = 0; x < rect_.w; ++x) dst[x] = src[columns_[x].a];
    return;
  }
  for (int x = 0; x < rect_.w; ++x) {
    const Tap& t = columns_[x];
    dst[x] = t.w == 0 ? src[t.a] : mix(src[t.a], src[t.b], t.w);
  }
}

const std::vector<RowSpan>& PictureScaler::update(const std::uint8_t* rgb) {
  spans_.clear();
  if (rect_.w <= 0 || rect_.h <= 0) return spans_;
  std::uint32_t row[kDisplayWidth];
  for (int sy = 0; sy < kDisplayHeight; ++sy) {
    const std::uint8_t* in = rgb + static_cast<std::size_t>(sy) * kDisplayWidth * 3;
    for (int x = 0; x < kDisplayWidth; ++x)
      row[x] = static_cast<std::uint32_t>(in[3 * x] << 16 | in[3 * x + 1] << 8 | in[3 * x + 2]);
    std::uint32_t* seen = &source_[static_cast<std::size_t>(sy) * kDisplayWidth];
    const bool changed = fresh_ || std::memcmp(seen, row, sizeof row) != 0;
    sourceChanged_[sy] = changed;
    if (!changed) continue;
    std::memcpy(seen, row, sizeof row);
    expandRow(sy);
  }
  fresh_ = false;
  for (int y = 0; y < rect_.h; ++y) {
    const Tap& t = rows_[y];
    if (!sourceChanged_[t.a] && !sourceChanged_[t.b]) continue;
    if (!spans_.empty() && spans_.back().last == y) ++spans_.back().last;
    else spans_.push_back(RowSpan{y, y + 1});
  }
  return spans_;
}

void PictureScaler::render(int first, int last, std::uint32_t* dst, std::size_t pitch) const {
  for (int y = first; y < last; ++y, dst = reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(dst) + pitch)) {
    const Tap& t = rows_[y];
    const std::uint32_t* a = &expanded_[static_cast<std::size_t>(t.a) * rect_.w];
    if (t.w == 0) {
      std::memcpy(dst, a, sizeof(std::uint32_t) * rect_.w);
      continue;
    }
    mixRows(reinterpret_cast<const std::uint8_t*>(a),
            reinterpret_cast<const std::uint8_t*>(&expanded_[static_cast<std::size_t>(t.b) * rect_.w]),
            reinterpret_cast<std::uint8_t*>(dst), rect_.w * 4, t.w);
  }
}

std::vector<std::uint8_t> PictureScaler::rgb() const {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(rect_.w) * rect_.h);
  render(0, rect_.h, pixels.data(), sizeof(std::uint32_t) * rect_.w);
  std::vector<std::uint8_t> out(pixels.size() * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out[3 * i] = static_cast<std::uint8_t>(pixels[i] >> 16);
    out[3 * i + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    out[3 * i + 2] = static_cast<std::uint8_t>(pixels[i]);
  }
  return out;
}

}  // namespace host
