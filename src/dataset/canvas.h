#pragma once
// Pictures in palette indices, coverage masks and the few drawing tools the pictures share.
#include <cstdint>
#include <string>
#include <vector>

#include "dataset/pcx_writer.h"

namespace mk {

struct Picture {
  int w = 320, h = 200;
  std::vector<std::uint8_t> px;
  Rgb8Palette pal{};
  Picture(int width = 320, int height = 200) : w(width), h(height), px(std::size_t(width) * height, 0) {}
  std::uint8_t& at(int x, int y) { return px[std::size_t(y) * w + x]; }
  std::uint8_t get(int x, int y) const { return px[std::size_t(y) * w + x]; }
  bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h; }
};

// Palette entries from 6-bit components (0..63), stored so that the 2-bit shift gives them back.
void setColour(Rgb8Palette& pal, int index, double r, double g, double b);
// Entries first..last blend from colour a to colour b (6-bit components).
void ramp(Rgb8Palette& pal, int first, int last, const double a[3], const double b[3]);
// A ramp through several colour stops spread evenly over first..last.
void rampStops(Rgb8Palette& pal, int first, int last, const std::vector<std::vector<double>>& stops);
// A ramp through colour stops placed at given entries: each stop is {entry, r, g, b}.
void rampAt(Rgb8Palette& pal, const std::vector<std::vector<double>>& stops);

// A coverage mask of floats 0..1.
struct Mask {
  int w, h;
  std::vector<float> v;
  Mask(int width, int height) : w(width), h(height), v(std::size_t(width) * height, 0.0f) {}
  float get(int x, int y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0.0f : v[std::size_t(y) * w + x]; }
  void set(int x, int y, float value) {
    if (x >= 0 && y >= 0 && x < w && y < h) v[std::size_t(y) * w + x] = value;
  }
};

// Text in the built-in font, each font pixel scaled to sx by sy; (x, y) is the top-left corner.
void drawText(Mask& m, const std::string& text, int x, int y, int sx, int sy);
// Bold text: every font pixel grown by `weight` pixels on each side and diagonal steps joined, so
// that strokes run together into solid letters.
void drawBoldText(Mask& m, const std::string& text, int x, int y, int sx, int sy, int weight);
// The x at which a text of that scale is centred on column cx.
int centredX(const std::string& text, int sx, int cx);
// Distance in pixels from each set pixel to the nearest unset one (0 outside).
std::vector<float> distanceInside(const Mask& m);
// The mask grown by a disc of radius r.
Mask grow(const Mask& m, int r);
// A filled disc, added to the mask.
void disc(Mask& m, double cx, double cy, double r);

}  // namespace mk

namespace mk {

// Ordered 4x4 dither threshold for pixel (x, y), in [0, 1).
double bayer(int x, int y);
// A level 0..1 spread over `count` palette entries starting at `first`, dithered.
std::uint8_t shade(double level, int first, int count, int x, int y);

// Chrome lettering: a bevelled, horizon-reflecting fill of the mask over entries first..first+count-1,
// with an outline of `outline` pixels in colour outlineColour. Pixels outside stay as they are.
void chromeText(Picture& pic, const Mask& letters, int first, int count, int outline, std::uint8_t outlineColour);

}  // namespace mk
