// The title logo over transparent colour 0, and the end picture.
#include <algorithm>

#include "dataset/detmath.h"
#include "dataset/font.h"
#include "dataset/pictures.h"

namespace mk {
namespace {

// Entries 0..157 carry the cloud: black through deep blue and cyan to white, so that averaged
// indices give the colours in between.
void cloudRamp(Rgb8Palette& pal) {
  // Dark low down, so that the blurred trails fade out and the plotted points stand out.
  rampAt(pal, {{0, 0, 0, 0}, {30, 1, 1, 8}, {60, 3, 6, 26}, {90, 8, 22, 48}, {120, 26, 46, 61}, {157, 60, 62, 63}});
}

// The logo keeps to the top rows and the credit lines to the bottom ones, clear of the shapes
// the cloud gathers into around the screen's centre (rows 45..155 even when tilted towards the eye).
constexpr int kLogoOutline = 230, kLogoTop = 6;
constexpr int kLinesFirst = 240, kLinesCount = 12;
// The credit lines' keyline: it flashes and fades to black as the cloud starts, and from then on
// sets the lines off from the points behind them.
constexpr int kKeyline = 254;

}  // namespace

Picture makeTitle() {
  Picture pic;
  cloudRamp(pic.pal);
  rampStops(pic.pal, kLogoFirst, kLogoFirst + kLogoCount - 1,
            {{6, 0, 14}, {30, 2, 36}, {58, 14, 24}, {63, 40, 8}, {63, 58, 30}, {63, 63, 58}});
  setColour(pic.pal, kLogoOutline, 3, 1, 10);
  setColour(pic.pal, kLogoOutline + 1, 12, 6, 24);
  rampStops(pic.pal, kLinesFirst, kLinesFirst + kLinesCount - 1, {{40, 63, 63}, {0, 44, 63}, {0, 24, 48}});
  setColour(pic.pal, kKeyline, 0, 6, 16);  // red 0: the brightening at the cloud's end runs its full course
  setColour(pic.pal, 255, 63, 63, 63);

  Mask logo(320, 200);
  const std::string name = "AFTERGLOW";
  const int x0 = centredX(name, 5, 160), logoHeight = kGlyphH * 5;
  drawBoldText(logo, name, x0, kLogoTop, 5, 5, 1);
  // A drop shadow three pixels down and right, then the outline and the chrome.
  const Mask shadow = grow(logo, 2);
  for (int y = 0; y + 3 < 200; ++y)
    for (int x = 0; x + 3 < 320; ++x)
      if (shadow.get(x, y) > 0.5f) pic.at(x + 3, y + 3) = kLogoOutline;
  chromeText(pic, logo, kLogoFirst, kLogoCount, 2, std::uint8_t(kLogoOutline + 1));
  // Glints on the chrome: a white centre and arms fading into the logo's brightest shades.
  for (const auto& [gx, gy] : {std::pair{x0 + 1, kLogoTop}, std::pair{x0 + 4 * 30 + 12, kLogoTop - 1},
                               std::pair{x0 + 8 * 30 + 24, kLogoTop + logoHeight - 1}}) {
    pic.at(gx, gy) = 255;
    for (int d = 1; d <= 5; ++d) {
      const auto c = std::uint8_t(kLogoFirst + kLogoCount - 1 - d * 3);
      for (const auto& [dx, dy] : {std::pair{d, 0}, std::pair{-d, 0}, std::pair{0, d}, std::pair{0, -d}})
        if (pic.inside(gx + dx, gy + dy)) pic.at(gx + dx, gy + dy) = d < 2 ? 255 : c;
    }
  }

  // The credit line between two rules, and the year, in cyan shading down each line.
  Mask lines(320, 200);
  const std::string by = "A LUMINA PRODUCTION";
  constexpr int kByTop = 166, kYearTop = 186;
  drawText(lines, by, centredX(by, 2, 160), kByTop, 2, 2);
  for (int x = 8; x < 312; ++x)
    if (x < 40 || x > 280) lines.set(x, kByTop + 6, 1.0f), lines.set(x, kByTop + 7, 1.0f);
  const std::string year = "* MMXXVI *";
  drawText(lines, year, centredX(year, 1, 160), kYearTop, 1, 1);
  const Mask keyline = grow(lines, 1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (lines.get(x, y) > 0.5f) {
        const int top = y >= kYearTop ? kYearTop : kByTop, height = y >= kYearTop ? kGlyphH : 2 * kGlyphH;
        pic.at(x, y) = shade(double(y - top) / (height - 1), kLinesFirst, kLinesCount, x, y);
      } else if (keyline.get(x, y) > 0.5f) {
        pic.at(x, y) = kKeyline;
      }
    }
  return pic;
}

Picture makeEnd() {
  Picture pic;
  // Night sky: entries 0..63 the gradient, 64..127 chrome, 128..143 stars, 200.. text.
  rampStops(pic.pal, 0, 63, {{0, 0, 4}, {4, 2, 16}, {16, 6, 26}, {40, 14, 28}, {60, 34, 20}});
  rampStops(pic.pal, 64, 127, {{4, 4, 14}, {14, 20, 40}, {30, 46, 60}, {56, 62, 63}, {63, 63, 63}});
  rampStops(pic.pal, 128, 143, {{10, 10, 20}, {63, 63, 63}});
  setColour(pic.pal, 150, 2, 2, 8);
  setColour(pic.pal, 151, 8, 8, 24);
  rampStops(pic.pal, 200, 231, {{20, 16, 40}, {63, 52, 30}, {63, 63, 63}});
  Rng rng(0xE4D);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pic.at(x, y) = shade(double(y) / 199.0 * 0.95, 0, 64, x, y);
  for (int i = 0; i < 260; ++i) {
    const int x = int(rng.next() % 320), y = int(rng.next() % 150);
    pic.at(x, y) = std::uint8_t(128 + rng.next() % 16);
  }
  // A horizon of rolling hills in silhouette.
  for (int x = 0; x < 320; ++x) {
    const double hill = 168 + 8 * dsin(x * 0.021) + 5 * dsin(x * 0.057 + 1.3) + 2 * dsin(x * 0.13);
    for (int y = int(hill); y < 200; ++y) pic.at(x, y) = 150;
    if (int(hill) - 1 >= 0) pic.at(x, int(hill) - 1) = 151;
  }
  Mask big(320, 200);
  drawBoldText(big, "THE", centredX("THE", 6, 160), 22, 6, 6, 1);
  drawBoldText(big, "END", centredX("END", 9, 160), 76, 9, 9, 2);
  chromeText(pic, big, 64, 64, 2, 150);
  Mask small(320, 200);
  const std::string a = "THANKS FOR WATCHING";
  drawText(small, a, centredX(a, 1, 160), 150, 1, 1);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (small.get(x, y) > 0.5f) pic.at(x, y) = shade(0.5 + 0.5 * (y - 150) / 7.0, 200, 32, x, y);
  return pic;
}

}  // namespace mk
