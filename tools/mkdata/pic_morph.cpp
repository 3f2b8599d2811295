// The two words the point cloud gathers into, drawn as a chequer of dots. The cloud turns them half a turn in the plane
// (it mirrors both axes), so they are drawn upside down and back to front.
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
  drawBoldText(m, word, centredX(word, 7, 159), 100 - 35, 7, 10, 1);
  return fromMask(halfTurn(m, 159, 100), true);
}

Picture makeMorphSecond() {
  // The second shape lies on rows 130..190 around row 160, where the cloud centres it.
  Mask m(320, 200);
  const std::string word = "DRIFT";
  drawBoldText(m, word, centredX(word, 8, 159), 160 - 28, 8, 8, 1);
  return fromMask(halfTurn(m, 159, 160), true);
}

}  // namespace mk
