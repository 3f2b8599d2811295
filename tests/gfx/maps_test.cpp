/*
 * Checks the byte maps of angle and distance around a centre point, and the packing of two byte
 * maps into one map of words. Most cases compare single pixels with worked values; the base and
 * offset tests compare two maps built with the same settings otherwise. Results outside a byte are
 * expected to wrap modulo 256.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gfx/maps.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 400;

struct Pixel {
  int x, y;
  int value;
};

std::vector<std::uint8_t> angleMap(std::uint8_t base) {
  std::vector<std::uint8_t> map(kW * kH);
  makeAngleMap(map.data(), kW, kH, 320, 200, base, 3.0f);
  return map;
}

TEST(AngleMap, DirectionsAroundTheCentre) {
  const auto map = angleMap(0);
  // A quarter turn is about 192, so right gives 192 and left gives -192 + 256 = 64. Half a turn is
  // about 385: straight above gives 385 - 256 = 129, and the pixel to its left gives -385 + 512 =
  // 127.
  const Pixel cases[] = {
      {320, 200, 0},  {320, 201, 0},  {320, 399, 0},    // centre and straight below
      {321, 200, 192}, {639, 200, 192},                 // right
      {319, 200, 64},  {0, 200, 64},                    // left
      {320, 0, 129},   {320, 199, 129},                 // straight above: +pi
      {319, 0, 127},                                    // just left of it: the values do not meet
      {0, 0, 251},     {639, 399, 124},                 // corners
  };
  for (const auto& c : cases) EXPECT_EQ(map[c.y * kW + c.x], c.value) << c.x << "," << c.y;
}

TEST(AngleMap, BaseAddsModulo256) {
  const auto plain = angleMap(0);
  const auto shifted = angleMap(10);
  // The corner (0, 0) holds 251, so a base of 10 turns it into 261 - 256 = 5.
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(shifted[i], static_cast<std::uint8_t>(plain[i] + 10)) << i;
}

TEST(AngleToByte, NegativeValuesWrap) {
  EXPECT_EQ(angleToByte(-0.02442f, 1.0f), 255);   // -1 (the float is a hair above the divisor)
  EXPECT_EQ(angleToByte(-1.5708f, 3.0f), 64);     // -192
  EXPECT_EQ(angleToByte(0.0f, 3.0f), 0);
}

TEST(RadialMap, InvertedFourthRootOfTheDistance) {
  std::vector<std::uint8_t> map(kW * kH);
  makeRadialMap(map.data(), kW, kH, 320, 200, 0.83f, 1.3f, 200.0f, 30.0f, 4.0f, 1, 0);
  // Fractions are cut toward zero before the wrap: -23.2 becomes -23 and then 233, and -106.8
  // becomes -106 and then 150.
  const Pixel cases[] = {
      {319, 200, 176}, {320, 200, 176},  // the centre copies its left neighbour
      {330, 200, 115}, {420, 200, 6},    {320, 300, 233},  // 233 from -23.2
      {0, 0, 150},                                          // from -106.8
  };
  for (const auto& c : cases) EXPECT_EQ(map[c.y * kW + c.x], c.value) << c.x << "," << c.y;
}

TEST(RadialMap, OffsetAddsWithoutInversion) {
  std::vector<std::uint8_t> plain(kW * kH), moved(kW * kH);
  makeRadialMap(plain.data(), kW, kH, 320, 200, 0.83f, 1.3f, 200.0f, 30.0f, 4.0f, 0, 0);
  makeRadialMap(moved.data(), kW, kH, 320, 200, 0.83f, 1.3f, 200.0f, 30.0f, 4.0f, 0, 20);
  for (int i : {200 * kW + 330, 0, 300 * kW + 320}) EXPECT_EQ(moved[i], static_cast<std::uint8_t>(plain[i] + 20)) << i;
}

TEST(PackMaps, LowByteFromTheFirstMap) {
  // The 0x00 and 0xFF pairs show that neither byte spills into the other half of the word.
  const std::uint8_t low[3] = {0x34, 0x00, 0xFF};
  const std::uint8_t high[3] = {0x12, 0xFF, 0x00};
  std::uint16_t out[3] = {};
  packMaps(low, high, out, 3, 1);
  EXPECT_EQ(out[0], 0x1234);
  EXPECT_EQ(out[1], 0xFF00);
  EXPECT_EQ(out[2], 0x00FF);
}

}  // namespace
