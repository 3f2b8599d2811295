// The two shapes the point cloud gathers into. The cloud turns them half a turn in the plane
// (it mirrors both axes), so they are drawn upside down and back to front.
#include "detmath.h"
#include "font.h"
#include "pictures.h"

namespace mk {
namespace {

Picture fromMask(const Mask& m, bool everyOther) {
  Picture pic;
  rampStops(pic.pal, 0, 255, {{0, 0, 0}, {63, 63, 63}});
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (m.get(x, y) < 0.5f) continue;
      if (everyOther && (x + y) % 2) continue;
      pic.at(x, y) = 255;
    }
  return pic;
}

// Turns a mask half a turn about (cx, cy).
Mask halfTurn(const Mask& m, int cx, int cy) {
  Mask out(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x)
      if (m.get(x, y) > 0.5f) out.set(2 * cx - x, 2 * cy - y, 1.0f);
  return out;
}

}  // namespace

Picture makeMorphFirst() {
  Mask m(320, 200);
  const std::string word = "LUMINA";
  drawText(m, word, centredX(word, 7, 159), 100 - 35, 7, 10);
  return fromMask(halfTurn(m, 159, 100), true);
}

Picture makeMorphSecond() {
  // A five-pointed star inside a ring, centred on (159, 160).
  Mask m(320, 200);
  const double cx = 159.5, cy = 160.5;
  for (int y = 118; y < 200; ++y)
    for (int x = 110; x < 210; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      const double r2 = dx * dx + dy * dy;
      if (r2 >= 33.0 * 33.0 && r2 <= 39.0 * 39.0) m.set(x, y, 1.0f);
    }
  // Star: inside when on the inner side of at least ... test against the five edge lines.
  double px[10], py[10];
  for (int k = 0; k < 10; ++k) {
    const double a = -kPi / 2 + k * kPi / 5;
    const double r = k % 2 ? 11.5 : 29.0;
    px[k] = cx + r * dcos(a);
    py[k] = cy + r * dsin(a);
  }
  for (int y = 118; y < 200; ++y)
    for (int x = 110; x < 210; ++x) {
      // Point in polygon by crossing count.
      const double qx = x + 0.5, qy = y + 0.5;
      bool in = false;
      for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > qy) != (py[j] > qy) && qx < (px[j] - px[i]) * (qy - py[i]) / (py[j] - py[i]) + px[i]) in = !in;
      if (in) m.set(x, y, 1.0f);
    }
  return fromMask(halfTurn(m, 159, 160), false);
}

}  // namespace mk
