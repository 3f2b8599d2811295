// Four greeting pictures, one line to each quarter of fifty rows. They share one palette, a single
// ramp from black to white through violet and fire, so that the flasher's blur (which averages
// indices) smears them into glowing trails.
#include <algorithm>

#include "detmath.h"
#include "font.h"
#include "pictures.h"

namespace mk {
namespace {

const char* kLines[4][4] = {
    {"GREETINGS TO", "NEBULA", "QUANTUM ARTS", "PIXEL FORCE"},
    {"SUBSONIC", "ECLIPSE", "MOONDANCE", "HYPNOTIC"},
    {"CRYSTAL CLEAR", "STARFIELD", "PARALLAX", "VOID CREW"},
    {"MIRAGE", "SPECTRUM", "IRIDIUM", "AND YOU!"},
};

// A sparkle's arms reach this far from its centre; it stays this far and a pixel more inside
// the picture, since the flasher's blur takes a row's end pixel as its neighbour's start.
constexpr int kSparkleArm = 6, kSparkleGap = 16;

void sparkle(Picture& pic, int cx, int cy) {
  for (int d = -kSparkleArm; d <= kSparkleArm; ++d) {
    const auto v = std::uint8_t(255 - std::abs(d) * 22);
    pic.at(cx + d, cy) = v;
    pic.at(cx, cy + d) = v;
  }
}

// The quarter's backdrop: a dusky sky with a few faint stars between two glowing rules on its
// first and last rows. The flasher never blurs those two rows, so once the quarter has smeared
// away the blur settles on a glow between them instead of on black.
void backdrop(Picture& pic, int n, int q) {
  const int top = q * 50;
  Rng rng(std::uint32_t(0x6E37 + n * 4 + q));
  for (int y = top; y < top + 50; ++y) {
    const double t = double(y - top) / 49.0, edge = (2 * t - 1) * (2 * t - 1);
    for (int x = 0; x < 320; ++x) {
      const double wave = dsin(x * 0.031 + n * 1.7 + q * 0.9) * 0.5 + dsin(x * 0.077 + q) * 0.25;
      pic.at(x, y) = shade(0.11 + 0.07 * edge * edge + 0.02 * wave, 0, 256, x, y);
    }
  }
  for (int y : {top, top + 49})
    for (int x = 0; x < 320; ++x) {
      const double wave = dsin(x * 0.031 + n * 1.7 + q * 0.9) * 0.5 + dsin(x * 0.077 + q) * 0.25;
      pic.at(x, y) = shade(0.28 + 0.08 * wave, 0, 256, x, y);
    }
  for (int i = 0; i < 14; ++i) {
    const int x = 2 + int(rng.next() % 316), y = top + 3 + int(rng.next() % 44);
    pic.at(x, y) = std::uint8_t(90 + rng.next() % 60);
  }
}

}  // namespace

Picture makeGreeting(int n) {
  Picture pic;
  rampStops(pic.pal, 0, 255,
            {{5, 0, 11}, {8, 0, 14}, {24, 2, 30}, {46, 6, 24}, {63, 24, 8}, {63, 46, 10}, {63, 60, 36}, {63, 63, 63}});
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
    const Mask rim = grow(m, 2);
    for (int y = top; y < top + 50; ++y)
      for (int x = 0; x < 320; ++x)
        if (rim.get(x, y) > 0.5f && m.get(x, y) < 0.5f) pic.at(x, y) = 40;
    for (int y = top; y < top + 50; ++y)
      for (int x = 0; x < 320; ++x)
        if (m.get(x, y) > 0.5f) {
          const double t = double(y - y0) / 35.0;
          pic.at(x, y) = shade(0.98 - 0.45 * t + 0.1 * dsin(x * 0.2), 0, 256, x, y);
        }
    for (int side : {-1, 1}) sparkle(pic, 160 + side * (textWidth(text) * sx / 2 + kSparkleGap), top + 25);
  }
  return pic;
}

}  // namespace mk
