#include "dataset/icon.h"

#include <algorithm>

#include "dataset/pictures.h"

namespace mk {
namespace {

// The logo fills the title picture's top rows; its first letter is the first run of columns
// with chrome pixels at least this wide (the sparkles beside the logo are narrower; the outline
// runs the letters together, so the square takes it along but is found without it).
constexpr int kLogoRows = 47;
constexpr int kLetterWidth = 10;

// The outline reaches this far left of the chrome, the shadow this far right.
constexpr int kOutlineLeft = 2, kShadowRight = 2;

struct Square {
  int x = 0, y = 0, side = kLogoRows;
  int letterFrom = 0, letterTo = 0;  // the letter's columns with its outline and shadow; black beyond
};

Square firstLetter(const Picture& title) {
  auto columnLit = [&](int x) {
    for (int y = 0; y < kLogoRows; ++y)
      if (title.get(x, y) >= kLogoFirst && title.get(x, y) < kLogoFirst + kLogoCount) return true;
    return false;
  };
  int start = 0;
  for (int x = 0; x <= title.w; ++x) {
    if (x < title.w && columnLit(x)) continue;
    if (x - start >= kLetterWidth) {
      Square s;
      s.side = std::max(x - start, kLogoRows);
      s.x = std::clamp(start + (x - start) / 2 - s.side / 2, 0, title.w - s.side);
      s.letterFrom = start - kOutlineLeft;
      s.letterTo = x + kShadowRight;
      return s;
    }
    start = x + 1;
  }
  return {0, 0, kLogoRows, 0, title.w};
}

}  // namespace

std::vector<std::uint8_t> makeIconRgb(int size) {
  const Picture title = makeTitle();
  const Square square = firstLetter(title);
  std::vector<std::uint8_t> rgb(std::size_t(size) * size * 3);
  // Each icon pixel covers side/size source pixels each way; every source pixel it touches counts
  // by the area of it that falls inside.
  const double step = double(square.side) / size;
  for (int oy = 0; oy < size; ++oy)
    for (int ox = 0; ox < size; ++ox) {
      double sum[3] = {0, 0, 0}, area = 0;
      const double x0 = ox * step, x1 = x0 + step, y0 = oy * step, y1 = y0 + step;
      for (int sy = int(y0); sy < y1 && sy < square.side; ++sy)
        for (int sx = int(x0); sx < x1 && sx < square.side; ++sx) {
          const double w = (std::min(x1, sx + 1.0) - std::max(x0, double(sx))) *
                           (std::min(y1, sy + 1.0) - std::max(y0, double(sy)));
          const int px = square.x + sx, py = square.y + sy;
          const bool letter = px >= square.letterFrom && px < square.letterTo && title.inside(px, py);
          const int index = letter ? title.get(px, py) : 0;
          for (int c = 0; c < 3; ++c) sum[c] += w * title.pal[std::size_t(index) * 3 + c];
          area += w;
        }
      for (int c = 0; c < 3; ++c)
        rgb[(std::size_t(oy) * size + ox) * 3 + c] = std::uint8_t(std::clamp(int(sum[c] / area + 0.5), 0, 255));
    }
  return rgb;
}

}  // namespace mk
