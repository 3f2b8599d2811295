// The interlude: a chrome sphere over a chequered plain under a sunset sky, traced in code.
#include <algorithm>
#include <cmath>

#include "dataset/detmath.h"
#include "dataset/font.h"
#include "dataset/pictures.h"

namespace mk {
namespace {

// Palette ranges.
constexpr int kSky = 0, kSkyN = 64;          // sky, from the zenith to the horizon
constexpr int kTileA = 64, kTileAN = 64;     // light tiles
constexpr int kTileB = 128, kTileBN = 64;    // dark tiles
constexpr int kSun = 192, kSunN = 32;        // sun and highlights
constexpr int kText = 224, kTextN = 31;

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 norm(V3 a) { return a * (1.0 / std::sqrt(dot(a, a))); }

const V3 kCentre = {0.7, 1.45, 2.2};
constexpr double kRadius = 1.15;
const V3 kSunDir = norm({-0.25, 0.10, 1.0});

// What a ray sees, as (palette range start, range length, level 0..1).
struct Hit {
  int first, count;
  double level;
};

double sphereHit(V3 o, V3 d) {
  const V3 oc = o - kCentre;
  const double b = dot(oc, d), c = dot(oc, oc) - kRadius * kRadius;
  const double h = b * b - c;
  if (h < 0) return -1;
  const double t = -b - std::sqrt(h);
  return t > 1e-6 ? t : -1;
}

Hit sky(V3 d) {
  const double s = dot(d, kSunDir);
  if (s > 0.9985) return {kSun, kSunN, 0.7 + (s - 0.9985) / 0.0015 * 0.3};
  const double h = std::clamp(d.y, 0.0, 1.0);
  double level = 1.0 - std::sqrt(h) * 1.05;  // brightest at the horizon
  if (s > 0.96) level += (s - 0.96) * 4;
  return {kSky, kSkyN, level};
}

// `dither` (0..1) decides, pixel by pixel, where the plain fades into the haze of the horizon.
Hit trace(V3 o, V3 d, int depth, double dither) {
  const double ts = sphereHit(o, d);
  const double tp = d.y < -1e-6 ? -o.y / d.y : -1;
  if (ts > 0 && (tp < 0 || ts < tp)) {
    const V3 p = o + d * ts;
    const V3 n = norm(p - kCentre);
    const V3 r = d - n * (2 * dot(d, n));
    Hit h = depth > 0 ? trace(p, r, depth - 1, dither) : sky(r);
    if (dot(r, kSunDir) > 0.995) return {kSun, kSunN, 1.0};
    h.level *= 0.88;
    return h;
  }
  if (tp > 0) {
    const V3 p = o + d * tp;
    const double cx = std::floor(p.x * 0.8), cz = std::floor(p.z * 0.8);
    const bool light = (long(cx) + long(cz)) % 2 == 0;
    const double haze = std::clamp((tp - 9.0) / 22.0, 0.0, 1.0);
    if (haze > dither) return sky(norm(V3{d.x, 0.0, d.z}));
    const double fog = std::clamp((tp - 2.0) / 40.0, 0.0, 1.0);
    double level = 0.75 - fog * 0.5;
    // A soft shadow straight under the floating sphere.
    const double ux = p.x - kCentre.x, uz = p.z - kCentre.z;
    const double under = (ux * ux + uz * uz) / (kRadius * kRadius);
    if (under < 1.0) level *= 0.55 + 0.45 * under;
    const double glow = std::max(0.0, dot(norm(V3{d.x, 0, d.z}), norm(V3{kSunDir.x, 0, kSunDir.z})));
    level += glow * glow * glow * 0.2 * fog;
    return light ? Hit{kTileA, kTileAN, level} : Hit{kTileB, kTileBN, level};
  }
  return sky(d);
}

}  // namespace

Picture makeInterlude() {
  Picture pic;
  rampStops(pic.pal, kSky, kSky + kSkyN - 1, {{4, 2, 16}, {18, 6, 34}, {44, 14, 40}, {62, 36, 26}, {63, 56, 36}});
  rampStops(pic.pal, kTileA, kTileA + kTileAN - 1, {{2, 2, 6}, {20, 24, 36}, {48, 50, 58}, {63, 63, 63}});
  rampStops(pic.pal, kTileB, kTileB + kTileBN - 1, {{1, 0, 3}, {12, 2, 20}, {30, 8, 34}, {50, 20, 40}});
  rampStops(pic.pal, kSun, kSun + kSunN - 1, {{63, 40, 10}, {63, 58, 30}, {63, 63, 63}});
  rampStops(pic.pal, kText, kText + kTextN - 1, {{30, 20, 50}, {63, 63, 63}});
  setColour(pic.pal, 255, 4, 0, 10);

  const V3 eye = {0.0, 1.1, -3.0};
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      // Square pixels on a 4:3 screen: 320 x 200 shown at 320 x 240.
      const double u = (x + 0.5 - 160) / 200.0, v = -(y + 0.5 - 100) / 200.0 * 1.2;
      const V3 d = norm({u, v + 0.1, 1.0});
      const Hit h = trace(eye, d, 1, bayer(x, y));
      pic.at(x, y) = shade(h.level, h.first, h.count, x, y);
    }
  Mask m(320, 200);
  const std::string caption = "AND ON WE DRIFT";
  drawText(m, caption, centredX(caption, 2, 160), 12, 2, 2);
  const Mask rim = grow(m, 1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (rim.get(x, y) > 0.5f) pic.at(x, y) = 255;
      if (m.get(x, y) > 0.5f) pic.at(x, y) = shade(1.0 - (y - 12) / 20.0, kText, kTextN, x, y);
    }
  return pic;
}

}  // namespace mk
