#include <gtest/gtest.h>

#include <cstring>

#include "base/tables.h"
#include "effects/closing.h"
#include "effects/reference_blur.h"
#include "music/state/sync_state.h"

namespace {

class Greetings : public ::testing::Test {
 protected:
  std::uint8_t back[kScreenBytes] = {};
  std::int32_t count = 0;
  std::int32_t lastRow = 6240;

  void SetUp() override {
    if (!TablesBuilt) buildTables();
    // Greeting k is filled with the value 10 * (k + 1) so each quarter tells where it came from.
    for (int k = 0; k < 4; ++k) {
      allocScreenBuffer(10 + k);
      std::memset(BufferPool[10 + k], 10 * (k + 1), kScreenBytes);
    }
    MusicSync.value = 0;
    MusicSync.row = 0;
  }
  void TearDown() override {
    for (int k = 0; k < 4; ++k) freeScreenBuffer(10 + k);
  }
  void sync(std::uint32_t value, std::uint32_t row) {
    MusicSync.row = row;
    MusicSync.value = value;
  }
  std::uint8_t at(int x, int y) const { return back[y * 320 + x]; }
};

TEST_F(Greetings, FirstEventCountsEvenOnRowZeroAndARepeatedRowDoesNot) {
  greetingsFrame(back, count, lastRow);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(at(100, 0), 10);  // top quarter of greeting 0, sharp
  EXPECT_EQ(at(100, 60), 0);
  sync(13, 0);
  greetingsFrame(back, count, lastRow);
  EXPECT_EQ(count, 1);
  greetingsFrame(back, count, lastRow);
  EXPECT_EQ(count, 1);
  sync(13, 4);
  greetingsFrame(back, count, lastRow);
  EXPECT_EQ(count, 2);
  sync(5, 8);  // other values do not count, whatever their row
  greetingsFrame(back, count, lastRow);
  EXPECT_EQ(count, 2);
}

TEST_F(Greetings, FourthEventShowsTheTopOfTheNextGreetingOverTheSmearedFirst) {
  for (std::uint32_t row = 1; row <= 4; ++row) {
    sync(13, row * 2);
    greetingsFrame(back, count, lastRow);
  }
  EXPECT_EQ(count, 4);
  EXPECT_EQ(at(160, 10), 20);  // greeting 1, quarter 0, sharp
  // Quarter 3 was greeting 0's last sharp quarter; one blur pass later its inside is still close
  // to 10, and its first and last rows are never blurred.
  EXPECT_EQ(at(160, 150), 10);
  EXPECT_EQ(at(160, 199), 10);
  EXPECT_LE(at(160, 175), 10);
  EXPECT_GT(at(160, 175), 0);
}

TEST_F(Greetings, QuarterBordersAreNeverBlurred) {
  std::memset(back, 0, sizeof back);
  for (int y : {0, 49, 50, 99, 100, 149, 150, 199}) std::memset(back + y * 320, 200, 320);
  greetingsFrame(back, count, lastRow);  // quarter 0 sharp from greeting 0, others blurred
  for (int y : {50, 99, 100, 149, 150, 199}) EXPECT_EQ(at(7, y), 200) << y;
  EXPECT_EQ(at(7, 0), 10);
  EXPECT_EQ(at(7, 49), 10);
  EXPECT_LT(at(7, 51), 200);  // inside a blurred quarter
}

// The frame for count c: quarter c % 4 of greeting c / 4 sharp, and each other quarter blurred
// from its second row's first byte to its second-to-last row's second-to-last byte.
TEST_F(Greetings, OneQuarterSharpAndTheOthersBlurredInsideTheirBorders) {
  for (std::int32_t shown : {0, 6, 15}) {
    const std::vector<std::uint8_t> noise = noiseScreen(static_cast<unsigned>(shown));
    std::memcpy(back, noise.data(), kScreenBytes);
    std::vector<std::uint8_t> expected = noise;
    const int sharp = shown % 4;
    std::memset(expected.data() + sharp * 16000, 10 * (shown / 4 + 1), 16000);
    for (int q = 0; q < 4; ++q)
      if (q != sharp) referenceBlur(expected.data(), q * 16000 + 320, 15359);
    count = shown;
    greetingsFrame(back, count, lastRow);
    for (int p = 0; p < kScreenBytes; ++p) ASSERT_EQ(back[p], expected[p]) << "count " << shown << " byte " << p;
  }
}

TEST_F(Greetings, CountsPastTheLastQuarterKeepTheLastGreeting) {
  for (std::uint32_t row = 1; row <= 20; ++row) {
    sync(13, row);
    greetingsFrame(back, count, lastRow);
  }
  EXPECT_EQ(count, 15);
  EXPECT_EQ(at(10, 180), 40);  // greeting 3, bottom quarter
}

}  // namespace
