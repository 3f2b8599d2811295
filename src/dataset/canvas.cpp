/*
 * Draws for pictures with a 256-colour palette. The ramp functions fill palette ranges, the text
 * and shape functions mark pixels in a Mask, and chromeText turns such a mask into palette
 * indices. For that it takes depths from distanceInside, an outline from grow and dithered indices
 * from shade. The index range given to chromeText should be one that a ramp has filled, since only
 * indices are written to the picture.
 */
#include "dataset/canvas.h"

#include <algorithm>

#include "dataset/font.h"

namespace mk {

void setColour(Rgb8Palette& pal, int index, double r, double g, double b) {
  const double c[3] = {r, g, b};
  for (int k = 0; k < 3; ++k) {
    // Components come in on the VGA scale of 0 to 63 and are rounded to the nearest step.
    int v = int(c[k] + 0.5);
    v = std::clamp(v, 0, 63);
    // Widens 6 bits to 8 so that the ends meet: 63 gives 252 + 3 = 255, 32 gives 130 and 0 stays
    // 0.
    pal[std::size_t(index) * 3 + k] = std::uint8_t(v * 4 + v / 16);
  }
}

void ramp(Rgb8Palette& pal, int first, int last, const double a[3], const double b[3]) {
  for (int i = first; i <= last; ++i) {
    // Both ends are included. A range of one entry takes colour a, which also avoids a division by
    // zero.
    const double t = last == first ? 0.0 : double(i - first) / double(last - first);
    setColour(pal, i, a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t);
  }
}

// Spreads the stops evenly over the range. It needs at least two stops and last greater than
// first.
void rampStops(Rgb8Palette& pal, int first, int last, const std::vector<std::vector<double>>& stops) {
  const int segments = int(stops.size()) - 1;
  for (int i = first; i <= last; ++i) {
    const double t = double(i - first) / double(last - first) * segments;
    // At the last index t equals the number of segments; holding s one lower makes f 1 and hits
    // the final stop exactly.
    const int s = std::min(int(t), segments - 1);
    const double f = t - s;
    const auto& a = stops[std::size_t(s)];
    const auto& b = stops[std::size_t(s) + 1];
    setColour(pal, i, a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f);
  }
}

// Each stop is {index, r, g, b}, in rising order of index. Neighbouring ramps share an index and
// write the same colour there.
void rampAt(Rgb8Palette& pal, const std::vector<std::vector<double>>& stops) {
  for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
    const double a[3] = {stops[s][1], stops[s][2], stops[s][3]};
    const double b[3] = {stops[s + 1][1], stops[s + 1][2], stops[s + 1][3]};
    ramp(pal, int(stops[s][0]), int(stops[s + 1][0]), a, b);
  }
}

void drawText(Mask& m, const std::string& text, int x, int y, int sx, int sy) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The extra column is the gap between letters and scales with sx.
    const int gx = x + int(i) * (kGlyphW + 1) * sx;
    for (int py = 0; py < kGlyphH; ++py)
      for (int px = 0; px < kGlyphW; ++px)
        if (glyphPixel(text[i], px, py))
          for (int yy = 0; yy < sy; ++yy)
            for (int xx = 0; xx < sx; ++xx) m.set(gx + px * sx + xx, y + py * sy + yy, 1.0f);
  }
}

void drawBoldText(Mask& m, const std::string& text, int x, int y, int sx, int sy, int weight) {
  auto fill = [&](double x0, double y0, double x1, double y1) {
    // Adding 0.999 rounds a fractional end up, so a partly covered pixel is filled, while a whole
    // number stays as it is.
    for (int yy = int(y0); yy < int(y1 + 0.999); ++yy)
      for (int xx = int(x0); xx < int(x1 + 0.999); ++xx) m.set(xx, yy, 1.0f);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int gx = x + int(i) * (kGlyphW + 1) * sx;
    const char c = text[i];
    for (int py = 0; py < kGlyphH; ++py)
      for (int px = 0; px < kGlyphW; ++px) {
        if (!glyphPixel(c, px, py)) continue;
        const int left = gx + px * sx, top = y + py * sy;
        fill(left - weight, top - weight, left + sx + weight, top + sy + weight);
        // Join a diagonal step with a band of cells along the diagonal.
        for (int dx : {-1, 1}) {
          // Only cells that touch at a corner alone are joined. Looking just at the row below, to
          // both sides, meets each pair once.
          if (!glyphPixel(c, px + dx, py + 1) || glyphPixel(c, px + dx, py) || glyphPixel(c, px, py + 1)) continue;
          // Two steps for each pixel of the larger scale move the band by half a pixel at most, so
          // it has no gaps.
          const int steps = 2 * std::max(sx, sy);
          for (int k = 0; k <= steps; ++k) {
            const double cx = left + sx * 0.5 + dx * sx * double(k) / steps;
            const double cy = top + sy * 0.5 + sy * double(k) / steps;
            fill(cx - sx * 0.5 - weight, cy - sy * 0.5 - weight, cx + sx * 0.5 + weight, cy + sy * 0.5 + weight);
          }
        }
      }
  }
}

int centredX(const std::string& text, int sx, int cx) { return cx - textWidth(text) * sx / 2; }

std::vector<float> distanceInside(const Mask& m) {
  // Two-pass chamfer transform with weights 1 and 1.4.
  const float big = 1e6f;
  // Pixels inside start with a huge value and those outside with 0; the passes then lower each
  // inside value to its shortest path out.
  std::vector<float> d(m.v.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = m.v[i] > 0.5f ? big : 0.0f;
  auto at = [&](int x, int y) -> float {
    // Beyond the edge counts as outside, so a shape cut off by the border has depth 1 there.
    if (x < 0 || y < 0 || x >= m.w || y >= m.h) return 0.0f;
    return d[std::size_t(y) * m.w + x];
  };
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      float& v = d[std::size_t(y) * m.w + x];
      if (v == 0.0f) continue;
      v = std::min({v, at(x - 1, y) + 1.0f, at(x, y - 1) + 1.0f, at(x - 1, y - 1) + 1.4f, at(x + 1, y - 1) + 1.4f});
    }
  // The first pass knows only paths from above and the left. This one runs backwards to add those
  // from below and the right; a long stroke three pixels wide ends up as 1, 2, 1.
  for (int y = m.h - 1; y >= 0; --y)
    for (int x = m.w - 1; x >= 0; --x) {
      float& v = d[std::size_t(y) * m.w + x];
      if (v == 0.0f) continue;
      v = std::min({v, at(x + 1, y) + 1.0f, at(x, y + 1) + 1.0f, at(x + 1, y + 1) + 1.4f, at(x - 1, y + 1) + 1.4f});
    }
  return d;
}

Mask grow(const Mask& m, int r) {
  // A separate result keeps freshly grown pixels from growing again.
  Mask out(m.w, m.h);
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      if (m.get(x, y) < 0.5f) continue;
      // The added r in the limit rounds the brush out: for r = 2 the limit is 6, so offset (2, 1)
      // with 5 belongs to it and (2, 2) with 8 does not.
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
          if (dx * dx + dy * dy <= r * r + r) out.set(x + dx, y + dy, 1.0f);
    }
  return out;
}

void disc(Mask& m, double cx, double cy, double r) {
  for (int y = int(cy - r) - 1; y <= int(cy + r) + 1; ++y)
    for (int x = int(cx - r) - 1; x <= int(cx + r) + 1; ++x) {
      // Measured from pixel centres: radius 1 around (2, 2) covers the four pixels that meet at
      // that point.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy <= r * r) m.set(x, y, 1.0f);
    }
}

}  // namespace mk

namespace mk {

double bayer(int x, int y) {
  static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // Gives 16 evenly spaced thresholds from 1/32 to 31/32, repeating every four pixels both ways.
  return (m[y & 3][x & 3] + 0.5) / 16.0;
}

std::uint8_t shade(double level, int first, int count, int x, int y) {
  level = level < 0 ? 0 : (level > 1 ? 1 : level);
  // With count 8, level 0.5 gives 3.5 plus the threshold, so half the pixels take entry 3 and half
  // entry 4. The threshold stays below 1, so level 1 gives the last entry.
  int i = int(level * (count - 1) + bayer(x, y));
  i = std::clamp(i, 0, count - 1);
  return std::uint8_t(first + i);
}

void chromeText(Picture& pic, const Mask& letters, int first, int count, int outline, std::uint8_t outlineColour) {
  const std::vector<float> d = distanceInside(letters);
  int top = letters.h, bottom = -1;
  for (int y = 0; y < letters.h; ++y)
    for (int x = 0; x < letters.w; ++x)
      if (letters.get(x, y) > 0.5f) top = std::min(top, y), bottom = std::max(bottom, y);
  // bottom is still -1 when no pixel is set, so there is nothing to draw.
  if (bottom < 0) return;
  if (outline > 0) {
    const Mask border = grow(letters, outline);
    for (int y = 0; y < pic.h; ++y)
      for (int x = 0; x < pic.w; ++x)
        if (border.get(x, y) > 0.5f && letters.get(x, y) < 0.5f) pic.at(x, y) = outlineColour;
  }
  auto dist = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= letters.w || y >= letters.h) return 0.0f;
    return d[std::size_t(y) * letters.w + x];
  };
  for (int y = 0; y < pic.h; ++y)
    for (int x = 0; x < pic.w; ++x) {
      if (letters.get(x, y) < 0.5f) continue;
      // Runs from 0 at the highest lit row to 1 at the lowest; max() covers text a single row
      // high.
      const double t = double(y - top) / std::max(1, bottom - top);
      // Sky above the horizon line, a dark band, then the bright ground reflection.
      double v = t < 0.52 ? 0.95 - t * 0.9 : 0.18 + (t - 0.52) * 1.5;
      const double dd = dist(x, y);
      if (dd < 3.5) {
        const double gx = dist(x + 1, y) - dist(x - 1, y), gy = dist(x, y + 1) - dist(x, y - 1);
        const double lit = -(gx + gy) * 0.35;  // light from the top left
        // The edge term fades with depth: at 1 it counts 2.5 / 3.5, about 0.71, and at 3.5
        // nothing, so the bevel meets the flat face without a step. v may leave 0..1 here; shade
        // clamps it.
        v += lit * (3.5 - dd) / 3.5;
      }
      pic.at(x, y) = shade(v, first, count, x, y);
    }
}

}  // namespace mk
