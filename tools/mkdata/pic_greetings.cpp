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

}  // namespace

Picture makeGreeting(int n) {
  Picture pic;
  rampStops(pic.pal, 0, 255,
            {{0, 0, 0}, {8, 0, 14}, {24, 2, 30}, {46, 6, 24}, {63, 24, 8}, {63, 46, 10}, {63, 60, 36}, {63, 63, 63}});
  for (int q = 0; q < 4; ++q) {
    const int top = q * 50;
    // A faint band behind each line, darker towards the quarter's edges.
    for (int y = top; y < top + 50; ++y) {
      const double t = double(y - top) / 49.0;
      const double band = 0.12 * (1 - (2 * t - 1) * (2 * t - 1));
      for (int x = 0; x < 320; ++x) pic.at(x, y) = shade(band + 0.02 * dsin(x * 0.05 + q), 0, 256, x, y);
    }
    const std::string text = kLines[n][q];
    int sx = 4;
    while (sx > 1 && textWidth(text) * sx > 300) --sx;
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
    // Stars at both ends of the line.
    for (int side : {-1, 1}) {
      const int cx = 160 + side * (textWidth(text) * sx / 2 + 16);
      for (int d = -6; d <= 6; ++d) {
        const int v = 255 - std::abs(d) * 22;
        if (pic.inside(cx + d, top + 25)) pic.at(cx + d, top + 25) = std::uint8_t(v);
        if (pic.inside(cx, top + 25 + d)) pic.at(cx, top + 25 + d) = std::uint8_t(v);
      }
    }
  }
  return pic;
}

}  // namespace mk
