// Four greeting pictures, one line to each quarter of fifty rows. They share one palette, a single
// ramp from a lit dusky violet through rose and fire to white, so that the flasher's blur (which
// averages indices) smears them into glowing trails, and every entry, colour 0 too, is lit.
//
// Entries, bottom to top: 0 the dusk that quarters still to come show and the letters' outline;
// up to kSkyTop the sky and its stars; kNameFirst.. the names and the sparkles, the brightest.
#include <algorithm>

#include "dataset/detmath.h"
#include "dataset/font.h"
#include "dataset/pictures.h"

namespace mk {
namespace {

const char* kLines[4][4] = {
    {"GREETINGS TO", "NEBULA", "QUANTUM ARTS", "PIXEL FORCE"},
    {"SUBSONIC", "ECLIPSE", "MOONDANCE", "HYPNOTIC"},
    {"CRYSTAL CLEAR", "STARFIELD", "PARALLAX", "VOID CREW"},
    {"MIRAGE", "SPECTRUM", "IRIDIUM", "AND YOU!"},
};

// The sky spans entries up to kSkyTop; stars reach kStarTop; names and sparkles start at kNameFirst.
constexpr int kSkyTop = 140, kStarTop = 180, kNameFirst = 184;

// A sparkle's arms reach this far from its centre; it stays this far and a pixel more inside
// the picture, since the flasher's blur takes a row's end pixel as its neighbour's start.
constexpr int kSparkleArm = 6, kSparkleGap = 16;

void sparkle(Picture& pic, int cx, int cy) {
  for (int d = -kSparkleArm; d <= kSparkleArm; ++d) {
    const auto v = std::uint8_t(255 - std::abs(d) * (255 - kNameFirst) / kSparkleArm);
    pic.at(cx + d, cy) = v;
    pic.at(cx, cy + d) = v;
  }
}

// The sky's level (0..1 over entries 0..kSkyTop) at row t (0 top .. 1 bottom) and column x: it
// brightens toward a glowing horizon at the quarter's foot, with slow bands of light across it.
double skyLevel(int n, int q, double t, int x) {
  const double bands = dsin(x * 0.021 + n * 1.3 + q * 2.1 + t * 3.0) * 0.5 + dsin(x * 0.053 - q * 0.7) * 0.25;
  return 0.42 + 0.5 * t * t + 0.07 * bands * (1 - t);
}

// The quarter's backdrop: a dusk sky over a bright horizon, with stars in its upper part. Its first
// and last rows (a lit sky and the horizon's glow) are the two the flasher never blurs, so once the
// quarter has smeared away the blur settles between them on the same sky, lit from the horizon.
void backdrop(Picture& pic, int n, int q) {
  const int top = q * 50;
  for (int y = top; y < top + 50; ++y) {
    const double t = double(y - top) / 49.0;
    for (int x = 0; x < 320; ++x) pic.at(x, y) = shade(skyLevel(n, q, t, x), 0, kSkyTop + 1, x, y);
  }
  Rng rng(std::uint32_t(0x6E37 + n * 4 + q));
  for (int i = 0; i < 40; ++i) {
    const int x = 2 + int(rng.next() % 316), y = top + 2 + int(rng.next() % 30);
    pic.at(x, y) = std::uint8_t(kSkyTop + 10 + rng.next() % (kStarTop - kSkyTop - 10));
  }
}

}  // namespace

Picture makeGreeting(int n) {
  Picture pic;
  rampAt(pic.pal, {{0, 12, 5, 20},
                   {70, 22, 8, 32},
                   {kSkyTop, 44, 14, 38},
                   {kStarTop, 58, 30, 30},
                   {kNameFirst, 62, 34, 16},
                   {220, 63, 50, 14},
                   {240, 63, 60, 36},
                   {255, 63, 63, 63}});
  for (int q = 0; q < 4; ++q) {
    const int top = q * 50;
    backdrop(pic, n, q);
    // The largest scale at which the line and a sparkle at each end fit.
    const std::string text = kLines[n][q];
    const int room = 320 - 2 * (kSparkleGap + kSparkleArm + 2);
    int sx = 4;
    while (sx > 1 && textWidth(text) * sx > room) --sx;
    Mask m(320, 200);
    const int x0 = centredX(text, sx, 160), y0 = top + 25 - 7 * 5 / 2;
    drawText(m, text, x0, y0, sx, 5);
    // A dark outline sets the letters off from the lit sky.
    const Mask rim = grow(m, 2);
    for (int y = top; y < top + 50; ++y)
      for (int x = 0; x < 320; ++x)
        if (rim.get(x, y) > 0.5f && m.get(x, y) < 0.5f) pic.at(x, y) = 0;
    for (int y = top; y < top + 50; ++y)
      for (int x = 0; x < 320; ++x)
        if (m.get(x, y) > 0.5f) {
          const double t = double(y - y0) / 35.0;
          pic.at(x, y) = shade(0.97 - 0.5 * t + 0.06 * dsin(x * 0.2), kNameFirst, 256 - kNameFirst, x, y);
        }
    for (int side : {-1, 1}) sparkle(pic, 160 + side * (textWidth(text) * sx / 2 + kSparkleGap), top + 25);
  }
  return pic;
}

}  // namespace mk
