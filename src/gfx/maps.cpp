/*
 * Builds byte maps of each pixel's angle or distance around a centre, and joins two such maps into
 * 16-bit words, the first as the low byte. Both builders keep only the low 8 bits of a result, so
 * values wrap instead of saturating.
 */
#include "gfx/maps.h"

#include <cmath>

#include "base/tables.h"

namespace {

constexpr double kRadiansPerUnit = 0.02442;
constexpr float kInvertFrom = 255.0f;

// The low 8 bits of a value truncated toward zero (negative values wrap).
std::uint8_t lowByte(double v) { return static_cast<std::uint8_t>(static_cast<long long>(v) & 0xFF); }

}  // namespace

// With factor 1, +pi gives 128.6, cut to 128, and -pi gives -128, which is also byte 128, so the
// two sides meet without a jump.
std::uint8_t angleToByte(float angle, float factor) {
  return lowByte(static_cast<double>(angle) / kRadiansPerUnit * static_cast<double>(factor));
}

void makeAngleMap(std::uint8_t* map, int width, int height, int cx, int cy, std::uint8_t base, float factor) {
  ensureTables();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With x as the first argument, angle 0 points down the screen and grows toward the right.
      const float a = static_cast<float>(std::atan2(static_cast<double>(x - cx), static_cast<double>(y - cy)));
      map[y * width + x] = static_cast<std::uint8_t>(base + angleToByte(a, factor));
    }
  }
}

// The centre must lie inside the map with cx at least 1, because the last step copies the pixel on
// its left.
void makeRadialMap(std::uint8_t* map, int width, int height, int cx, int cy, float scaleX, float scaleY, float k1,
                   float k2, float k3, int invert, int offset) {
  ensureTables();
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const float a = static_cast<float>(x - cx) * scaleX;
      const float b = static_cast<float>(y - cy) * scaleY;
      const double d = std::sqrt(std::fabs(static_cast<double>(a) * a + static_cast<double>(b) * b));
      // This grows with the fourth root of the distance: with k1, k2 and k3 at 1, distance 16
      // gives 2 and 81 gives 3.
      float v = static_cast<float>(std::sqrt(std::sqrt(d * k1) * k2) * k3);
      v = invert ? static_cast<float>((kInvertFrom - static_cast<double>(v)) - offset)
                 : static_cast<float>(offset + static_cast<double>(v));
      map[y * width + x] = lowByte(v);
    }
  }
  // The centre has distance 0 (and 255 when inverted); it takes its left neighbour's value.
  map[cy * width + cx] = map[cy * width + cx - 1];
}

void packMaps(const std::uint8_t* low, const std::uint8_t* high, std::uint16_t* out, int width, int height) {
  const long count = static_cast<long>(width) * height;
  for (long i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(low[i] | (high[i] << 8));
}
