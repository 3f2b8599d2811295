// The tunnel's texture, seamless in both directions, and the credit lines laid over the tunnel.
#include <algorithm>

#include "dataset/detmath.h"
#include "dataset/font.h"
#include "dataset/pictures.h"

namespace mk {
namespace {

constexpr int kTexCount = 224;  // entries 0..223 belong to the texture
constexpr int kPlateFirst = 0, kPlateCount = 144;  // steel plates
constexpr int kGlowFirst = 144, kGlowCount = 80;   // the glowing conduits between them
static_assert(kGlowFirst + kGlowCount == kTexCount && kTexCount <= kCreditOutline,
              "the texture's entries end where the credits' begin");

double wave(int x, int y, int fx, int fy, double phase) {
  return dsin(2 * kPi * (double(x * fx + y * fy) / 256.0) + phase);
}

void texturePalette(Rgb8Palette& pal) {
  rampStops(pal, kPlateFirst, kPlateFirst + kPlateCount - 1,
            {{0, 0, 2}, {4, 3, 14}, {8, 10, 28}, {14, 22, 40}, {28, 38, 52}, {50, 56, 62}});
  rampStops(pal, kGlowFirst, kGlowFirst + kGlowCount - 1, {{10, 0, 14}, {36, 4, 36}, {60, 18, 46}, {63, 50, 60}, {63, 63, 63}});
  setColour(pal, kCreditOutline, 2, 0, 6);
  rampStops(pal, kCreditFirst, kCreditFirst + kCreditCount - 1,
            {{40, 10, 4}, {63, 34, 6}, {63, 56, 20}, {63, 63, 56}});
}

}  // namespace

Picture makeTexture() {
  Picture pic(256, 256);
  texturePalette(pic.pal);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      // Plates of 32 x 32 with bevelled rims; every term has a whole number of periods over 256.
      const int u = x % 32, v = y % 32;
      const int plate = (x / 32) * 7 + (y / 32) * 13;
      double level = 0.34 + 0.12 * ((plate * 37) % 5) / 4.0;
      level += 0.10 * wave(x, y, 3, 1, 0.4) + 0.07 * wave(x, y, -2, 5, 1.9) + 0.05 * wave(x, y, 7, 4, 2.7);
      if (u < 2 || v < 2) level += 0.30;        // lit rim
      else if (u > 29 || v > 29) level -= 0.25;  // shadowed rim
      else {
        // A glowing conduit through the middle of each plate, crossing at its centre.
        const int du = std::abs(u - 16), dv = std::abs(v - 16);
        const int near = std::min(du, dv);
        if (near < 3) {
          const double glow = 0.55 + 0.35 * (3 - near) / 3.0 + 0.12 * wave(x, y, 1, 2, 0.3) - (du + dv < 3 ? 0 : 0.1);
          pic.at(x, y) = shade(glow, kGlowFirst, kGlowCount, x, y);
          continue;
        }
        // Rivets in the corners.
        for (int cu : {5, 26})
          for (int cv : {5, 26}) {
            const int ddx = u - cu, ddy = v - cv;
            if (ddx * ddx + ddy * ddy <= 3) level += ddx + ddy < 0 ? 0.35 : -0.1;
          }
      }
      pic.at(x, y) = shade(level, kPlateFirst, kPlateCount, x, y);
    }
  return pic;
}

Picture makeCredit(int n) {
  static const char* roles[] = {"CODE", "GRAPHICS", "MUSIC"};
  static const char* names[] = {"NYX", "VANTA", "KELP"};
  Picture pic;
  texturePalette(pic.pal);
  Mask role(320, 200), name(320, 200);
  drawText(role, roles[n], centredX(roles[n], 2, 160), 152, 2, 2);
  drawBoldText(name, names[n], centredX(names[n], 5, 160), 171, 5, 3, 1);
  const Mask roleRim = grow(role, 1), nameRim = grow(name, 2);
  for (int y = 150; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      if (roleRim.get(x, y) > 0.5f || nameRim.get(x, y) > 0.5f) pic.at(x, y) = kCreditOutline;
      if (role.get(x, y) > 0.5f) pic.at(x, y) = shade(0.25 + (y - 152) / 20.0, kCreditFirst, kCreditCount, x, y);
    }
  chromeText(pic, name, kCreditFirst, kCreditCount, 0, 0);
  return pic;
}

}  // namespace mk
