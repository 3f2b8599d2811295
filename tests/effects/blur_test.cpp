#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "effects/blur.h"
#include "effects/reference_blur.h"

namespace {

constexpr int kBytes = 64000;

TEST(FourNeighbourBlur, UniformBufferStaysUnchanged) {
  for (int value : {0, 1, 77, 255}) {
    std::vector<std::uint8_t> b(kBytes, static_cast<std::uint8_t>(value));
    fourNeighbourBlur(b.data(), 320, 63359);
    EXPECT_EQ(b, std::vector<std::uint8_t>(kBytes, static_cast<std::uint8_t>(value))) << value;
  }
}

TEST(FourNeighbourBlur, SingleBrightByteSpreadsRightAndDown) {
  std::vector<std::uint8_t> b(kBytes, 0);
  auto at = [&](int x, int y) { return static_cast<int>(b[y * 320 + x]); };
  b[10 * 320 + 10] = 255;
  fourNeighbourBlur(b.data(), 320, 63359);
  EXPECT_EQ(at(10, 10), 31);
  EXPECT_EQ(at(10, 9), 63);
  EXPECT_EQ(at(9, 10), 63);
  EXPECT_EQ(at(11, 9), 15);
  EXPECT_EQ(at(9, 11), 15);
  EXPECT_EQ(at(11, 10), 11);
  EXPECT_EQ(at(10, 11), 11);
  EXPECT_EQ(at(11, 11), 5);
  for (int x = 0; x < 320; ++x) EXPECT_EQ(at(x, 8), 0);
  for (int y = 0; y < 200; ++y) EXPECT_EQ(at(8, y), 0);
}

// Runs that start and end mid-row, cross the row ends (where a pixel's left or right neighbour is
// the other end of the neighbouring row) and cover the show's two uses.
TEST(FourNeighbourBlur, MatchesTheBytewiseDefinitionOnAnyRun) {
  struct Run {
    int first, count;
  };
  const Run runs[] = {{320, 63359}, {320, 1}, {639, 2}, {16320, 15359}, {1000, 5000}, {63679, 1}, {320, 320}};
  std::mt19937 random(7);
  for (const Run& run : runs) {
    std::vector<std::uint8_t> picture(kBytes);
    for (auto& byte : picture) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> expected = picture;
    referenceBlur(expected.data(), run.first, run.count);
    fourNeighbourBlur(picture.data(), run.first, run.count);
    EXPECT_EQ(picture, expected) << run.first << "+" << run.count;
  }
}

}  // namespace

namespace {

// Colour 0 is transparent, every other value covers, in the 16-byte body and in the tail.
TEST(CopyNonZero, CopiesOnlyNonZeroBytes) {
  for (int count : {1, 16, 37}) {
    std::vector<std::uint8_t> source(count), destination(count + 1, 9);
    for (int i = 0; i < count; ++i) source[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 128 + i);
    copyNonZero(source.data(), destination.data(), count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(destination[i], i % 3 == 0 ? 9 : 128 + i) << count << " " << i;
    EXPECT_EQ(destination[count], 9) << "nothing beyond count";
  }
}

}  // namespace
