/*
 * Checks the additive blitters on a blank screen: which part of a source survives clipping, and
 * how a sum wraps or is capped. The clipping test draws a source whose pixels tell their position,
 * then compares the number of changed pixels and two opposite corners of the drawn area.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/tables.h"
#include "gfx/blit.h"

namespace {

struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kScreenBytes, 0);
  std::uint8_t at(int x, int y) const { return pixels[y * kScreenWidth + x]; }
};

// A source whose every pixel names its own position: value = 1 + column + 16 * row.
std::vector<std::uint8_t> numbered(int w, int h) {
  // Widths up to 15 keep the low four bits between 1 and 15, so no pixel is 0 and changed() can
  // count each drawn one.
  std::vector<std::uint8_t> s(w * h);
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) s[r * w + c] = static_cast<std::uint8_t>(1 + c + 16 * r);
  return s;
}

int changed(const Screen& s) {
  int n = 0;
  for (auto p : s.pixels) n += p != 0;
  return n;
}

TEST(BlitAdd, ClipsPerPixelAtEveryEdge) {
  struct Case {
    int w, h, x, y;
    int firstCol, firstRow;  // the source pixel that lands at the first drawn screen pixel
    int drawnW, drawnH;
  };
  const Case cases[] = {
      {15, 4, -10, 5, 10, 0, 5, 4},     // left: columns 10 and up at screen column 0
      {12, 20, 0, 190, 0, 0, 12, 10},   // bottom: first 10 rows
      {12, 3, 315, 0, 0, 0, 5, 3},      // right
      {4, 12, 0, -5, 0, 5, 4, 7},       // top
      {10, 10, 320, 0, 0, 0, 0, 0},     // wholly outside
      {10, 10, -10, 0, 0, 0, 0, 0},
      {10, 10, 0, 200, 0, 0, 0, 0},
      {10, 10, -32768, -32768, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    Screen s;
    const auto src = numbered(c.w, c.h);
    blitAdd(src.data(), s.pixels.data(), c.w, c.h, static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y));
    EXPECT_EQ(changed(s), c.drawnW * c.drawnH) << c.x << "," << c.y;
    // Nothing was drawn, and a position such as y = 200 would index past the last screen row.
    if (c.drawnW == 0) continue;
    const int sx = std::max(c.x, 0), sy = std::max(c.y, 0);
    // The screen was 0, so the sum is the source value itself: in the first case column 10 of row
    // 0, which is 11.
    EXPECT_EQ(s.at(sx, sy), src[c.firstRow * c.w + c.firstCol]) << c.x << "," << c.y;
    EXPECT_EQ(s.at(sx + c.drawnW - 1, sy + c.drawnH - 1),
              src[(c.firstRow + c.drawnH - 1) * c.w + c.firstCol + c.drawnW - 1]);
  }
}

TEST(Blitters, AddWrapsAndLimitCapsTheRemainder) {
  struct Case {
    std::uint8_t dest, src;
    int limit;  // -1: blitAdd
    std::uint8_t expected;
  };
  // 200 + 100 = 300 wraps to 44 before the limit is applied, so a limit of 63 leaves 44 and a
  // limit of 40 gives 40. 30 + 40 = 70 does not wrap and is capped at 63.
  const Case cases[] = {
      {200, 100, -1, 44}, {0, 255, -1, 255},
      {20, 30, 63, 50},   {30, 40, 63, 63}, {200, 100, 63, 44}, {200, 100, 40, 40},
  };
  for (const auto& c : cases) {
    Screen s;
    s.pixels[5 * kScreenWidth + 7] = c.dest;
    if (c.limit < 0) blitAdd(&c.src, s.pixels.data(), 1, 1, 7, 5);
    else blitAddLimit(&c.src, s.pixels.data(), 1, 1, 7, 5, static_cast<std::uint8_t>(c.limit));
    EXPECT_EQ(s.at(7, 5), c.expected) << int(c.dest) << "+" << int(c.src) << " limit " << c.limit;
  }
}

}  // namespace
