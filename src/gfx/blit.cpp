#include "gfx/blit.h"

#include "base/tables.h"

namespace {

// Walks the source in its own order and hands each on-screen pixel pair to `combine`.
template <typename Combine>
void blitClipped(const std::uint8_t* source, std::uint8_t* destination, int width, int height, int x, int y,
                 Combine combine) {
  for (int r = 0; r < height; ++r) {
    const int ty = y + r;
    if (ty < 0 || ty >= kScreenHeight) continue;
    const std::uint8_t* row = source + static_cast<long>(r) * width;
    std::uint8_t* out = destination + ty * kScreenWidth;
    for (int c = 0; c < width; ++c) {
      const int tx = x + c;
      if (tx < 0 || tx >= kScreenWidth) continue;
      out[tx] = combine(out[tx], row[c]);
    }
  }
}

}  // namespace

void blitAdd(const std::uint8_t* source, std::uint8_t* destination, int width, int height, std::int16_t x,
             std::int16_t y) {
  blitClipped(source, destination, width, height, x, y,
              [](std::uint8_t d, std::uint8_t s) { return static_cast<std::uint8_t>(d + s); });
}

void blitAddLimit(const std::uint8_t* source, std::uint8_t* destination, int width, int height, std::int16_t x,
                  std::int16_t y, std::uint8_t limit) {
  // The sum wraps first; only the remainder is compared with the limit.
  blitClipped(source, destination, width, height, x, y, [limit](std::uint8_t d, std::uint8_t s) {
    const auto sum = static_cast<std::uint8_t>(d + s);
    return sum > limit ? limit : sum;
  });
}
