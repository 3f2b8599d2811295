// The show's icon: the title logo's first letter, whole and alone, in every size alike.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <utility>

#include "dataset/icon.h"
#include "show_model_data.h"

namespace {

std::array<double, 3> meanColour(const std::vector<std::uint8_t>& rgb) {
  std::array<double, 3> sum{};
  for (std::size_t i = 0; i < rgb.size(); ++i) sum[i % 3] += rgb[i];
  for (double& s : sum) s /= double(rgb.size() / 3);
  return sum;
}

bool columnLit(const std::vector<std::uint8_t>& rgb, int size, int x) {
  for (int y = 0; y < size; ++y)
    for (int c = 0; c < 3; ++c)
      if (rgb[(std::size_t(y) * size + x) * 3 + c] > 8) return true;
  return false;
}

// Each icon pixel is the average of the part of the letter's square it covers, so every size has
// the same mean colour: a pixel of the square counted twice, left out or weighed wrong moves it.
TEST(ShowIcon, EverySizeAveragesTheSameSquareOfTheTitle) {
  const auto reference = meanColour(mk::makeIconRgb(256));
  EXPECT_GT(reference[0] + reference[1] + reference[2], 60) << "the letter is missing";
  for (const int size : mk::kIconSizes) {
    SCOPED_TRACE(size);
    const auto icon = mk::makeIconRgb(size);
    ASSERT_EQ(icon.size(), std::size_t(size) * size * 3);
    const auto mean = meanColour(icon);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], reference[c], 1.0);
  }
  // A square of an odd size, not a divisor of the letter's: the coverage still adds up.
  const auto odd = meanColour(mk::makeIconRgb(37));
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(odd[c], reference[c], 1.0);
}

// The letter is centred with black on both sides: neither cut at an edge nor joined by a piece of
// the next letter.
TEST(ShowIcon, TheFirstLetterStandsAloneInTheMiddle) {
  constexpr int kSize = 256;
  const auto icon = mk::makeIconRgb(kSize);
  int first = -1, last = -1;
  for (int x = 0; x < kSize; ++x)
    if (columnLit(icon, kSize, x)) {
      if (first < 0) first = x;
      last = x;
    }
  ASSERT_GE(first, 0);
  EXPECT_GT(first, 0) << "the letter touches the left edge";
  EXPECT_LT(last, kSize - 1) << "the next letter shows at the right edge";
  EXPECT_NEAR(first, kSize - 1 - last, kSize / 12) << "the letter is off centre";
  EXPECT_GT(last - first, kSize * 2 / 3) << "less than a whole letter";
  for (int x = first; x <= last; ++x) EXPECT_TRUE(columnLit(icon, kSize, x)) << "a gap at column " << x;
}

}  // namespace

namespace {

// PNG's IHDR: width and height, big-endian, at bytes 16 and 20.
std::pair<int, int> pngSize(const std::vector<std::uint8_t>& png) {
  if (png.size() < 24) return {0, 0};
  auto word = [&](int at) { return int(png[at]) << 24 | int(png[at + 1]) << 16 | int(png[at + 2]) << 8 | int(png[at + 3]); };
  return {word(16), word(20)};
}

// mkdata --icons writes the hicolor theme's layout, each size a PNG of that size; a place it
// cannot write to ends it with status 1 and the file named.
TEST(ShowIcon, MkdataWritesEachSizeAndSaysWhatItCannotWrite) {
  const testing_support::TempDir dir("icons");
  ASSERT_TRUE(dir.ok());
  auto r = testing_support::runProgram({mkdata_test::kBuildDir + "/mkdata", dir.str(), "--icons", dir / "icons"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const int size : mk::kIconSizes) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    EXPECT_EQ(pngSize(mkdata_test::readBytes(dir / ("icons/" + name + "/apps/afterglow.png"))), std::make_pair(size, size))
        << name;
  }
  { std::ofstream(dir / "in-the-way") << "a file"; }
  r = testing_support::runProgram({mkdata_test::kBuildDir + "/mkdata", dir.str(), "--icons", dir / "in-the-way"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mkdata: " + (dir / "in-the-way")), std::string::npos) << r.err;
}

}  // namespace
