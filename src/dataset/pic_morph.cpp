// The two shapes the point cloud gathers into: a sun and a heart, bold emblems that still read
// while the cloud tumbles and spins them, drawn as a chequer of dots. The cloud squeezes the
// pictures' x by 0.83 and mirrors both axes, so the shapes are drawn 1/0.83 wide and upside down.
#include <algorithm>

#include "dataset/detmath.h"
#include "dataset/pictures.h"

namespace mk {
namespace {

constexpr double kWidthScale = 1.0 / 0.83;

long chequerDots(const Mask& m) {
  long n = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) n += m.get(x, y) > 0.5f && (x + y) % 2 == 0;
  return n;
}

// Keeps exactly `count` dots of the chequer inside the mask, spread evenly in scan order.
Picture fromMask(const Mask& m, long count) {
  Picture pic;
  rampStops(pic.pal, 0, 255, {{0, 0, 0}, {63, 63, 63}});
  const long candidates = chequerDots(m);
  long seen = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (m.get(x, y) < 0.5f || (x + y) % 2) continue;
      if ((seen + 1) * count / candidates > seen * count / candidates) pic.at(x, y) = 255;
      ++seen;
    }
  return pic;
}

// A shape given as a test on (u, v): u to the right and v upwards, in units of `radius` pixels
// from (cx, cy), stretched by kWidthScale in x and turned half a turn.
template <class Inside>
Mask emblem(int cx, int cy, double radius, Inside inside) {
  Mask m(320, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const double u = (cx - x) / (radius * kWidthScale), v = (y - cy) / radius;
      if (inside(u, v)) m.set(x, y, 1.0f);
    }
  return m;
}

// A sun: a solid core, a ring and eight tapering rays.
Mask sun() {
  return emblem(159, 100, 52, [](double u, double v) {
    const double r = std::sqrt(u * u + v * v);
    if (r < 0.36 || (r > 0.48 && r < 0.68)) return true;
    if (r < 0.74 || r > 1.0) return false;
    // Distance across the nearest ray, from the ray's axis, as a sine of the angle.
    double best = 1;
    for (int k = 0; k < 8; ++k) {
      const double a = k * kPi / 4 + kPi / 8;
      const double across = u * dsin(a) - v * dcos(a), along = u * dcos(a) + v * dsin(a);
      if (along > 0) best = std::min(best, std::fabs(across) / r);
    }
    return best < 0.3 * (1.0 - (r - 0.74) / 0.26 * 0.8);
  });
}

// A heart around row 156 (the cloud centres the second picture on row 160): a broad rim and a
// small solid heart inside it, so that it keeps an inner line while the trails smear its outline.
Mask heart() {
  auto inside = [](double u, double v, double size) {
    const double x = u * 1.06 / size, y = (v * 1.12 + 0.12) / size;
    const double a = x * x + y * y - 1;
    return a * a * a - x * x * y * y * y <= 0;
  };
  return emblem(159, 156, 43, [&](double u, double v) {
    return (inside(u, v, 1.0) && !inside(u, v, 0.74)) || inside(u, v, 0.5);
  });
}

// Both pictures light the same number of pixels, so every point of the cloud has a place in each.
long litPixels() {
  static const long n = std::min(chequerDots(sun()), chequerDots(heart()));
  return n;
}

}  // namespace

Picture makeMorphFirst() { return fromMask(sun(), litPixels()); }
Picture makeMorphSecond() { return fromMask(heart(), litPixels()); }

}  // namespace mk
