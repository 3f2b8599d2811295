/*
 * Checks how two 320 by 200 pictures become a cloud of moving points: buildPointCloud draws random
 * starts and works out the steps toward both pictures, and stepMorph then applies those steps or
 * takes them back. The expected values are worked out again here from the same formulas. The
 * generator state, the tick counter and the cloud are globals, so the fixtures set RandomState to
 * 1 before they build, and Morph also clears the step and tick bookkeeping.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/random.h"
#include "effects/cloud.h"
#include "music/state/sync_state.h"

namespace {

struct Pixel {
  int x, y;
};

// A pixel listed twice is lit once, so the lit count a test passes beside the picture has to count
// distinct pixels.
std::vector<std::uint8_t> picture(std::initializer_list<Pixel> lit) {
  std::vector<std::uint8_t> p(64000, 0);
  for (Pixel px : lit) p[px.y * 320 + px.x] = 9;
  return p;
}

struct Start {
  float x, y, z;
};

// The start positions the generator gives from its initial state: the warm-up, then x, y, z.
std::vector<Start> expectedStarts(std::uint32_t count) {
  RandomState = 1;
  for (int i = 0; i < kWarmUpTickWord; ++i) nextRandom();
  std::vector<Start> starts;
  // The remainder runs from 0 to 1535, so a draw lies between -784 and 751. The cast to int keeps
  // the subtraction signed.
  auto draw = [] { return static_cast<float>(static_cast<int>(nextRandom() % 1536) - 784); };
  for (std::uint32_t i = 0; i < count; ++i) {
    // x and y get statements of their own so that the generator's sequence is used up in the order
    // x, y, z.
    const float x = draw();
    const float y = draw();
    starts.push_back({x, y, draw()});
  }
  return starts;
}

class CloudSetup : public ::testing::Test {
 protected:
  void build(const std::vector<std::uint8_t>& first, std::uint32_t litFirst, const std::vector<std::uint8_t>& second,
             std::uint32_t litSecond) {
    RandomState = 1;
    buildPointCloud(first.data(), second.data(), litFirst, litSecond);
  }
};

TEST_F(CloudSetup, StartPositionsAndStepsTowardBothPictures) {
  // Scan order, not listing order, numbers the lit pixels.
  const auto first = picture({{5, 120}, {0, 0}, {319, 199}});
  const auto second = picture({{159, 160}, {10, 3}, {200, 199}, {1, 100}, {300, 0}});
  build(first, 3, second, 5);
  // The cloud takes the larger of the two lit counts, here 5 rather than 3.
  ASSERT_EQ(PointCloud.count, 5u);
  EXPECT_EQ(PointCloud.camera[2], 500.0f);
  EXPECT_EQ(projectionScale, 100.0f);

  const auto starts = expectedStarts(5);
  // expectedStarts has reset the generator and left it where a build should leave it. Building
  // again from state 1 must end on the same state, which shows a draw too many or too few.
  std::uint32_t afterSetup = RandomState;
  RandomState = 1;
  buildPointCloud(first.data(), second.data(), 3, 5);
  EXPECT_EQ(RandomState, afterSetup) << "warm-up plus three draws per point";
  for (std::uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(PointCloud.positions[i].x, starts[i].x);
    EXPECT_EQ(PointCloud.positions[i].y, starts[i].y);
    EXPECT_EQ(PointCloud.positions[i].z, starts[i].z);
    EXPECT_GE(starts[i].x, -784.0f);
    EXPECT_LE(starts[i].x, 751.0f);
  }

  // First picture: targets in double, not rounded before the subtraction.
  const Pixel firstOrder[] = {{0, 0}, {5, 120}, {319, 199}, {319, 199}, {319, 199}};
  // Second picture: rows centred on 160 and targets rounded to floats.
  const Pixel secondOrder[] = {{300, 0}, {10, 3}, {1, 100}, {159, 160}, {200, 199}};
  for (std::uint32_t k = 0; k < 5; ++k) {
    const Start s = starts[k];
    const Pixel a = firstOrder[k];
    // For k = 1, pixel (5, 120) gives ax = 154 * 0.83 * 5 = 639.1 and ay = 20 * 5 = 100. Points 3
    // and 4 have no lit pixel of their own in the first picture and reuse its last one.
    const double ax = (159 - a.x) * 0.83 * 5.0, ay = (a.y - 100) * 5.0;
    EXPECT_EQ(stepsToFirst.x[k], static_cast<float>((ax - s.x) / 100)) << k;
    EXPECT_EQ(stepsToFirst.y[k], static_cast<float>((ay - s.y) / 100)) << k;
    EXPECT_EQ(stepsToFirst.z[k], static_cast<float>(-static_cast<double>(s.z) / 100)) << k;
    const Pixel b = secondOrder[k];
    // For k = 0, pixel (300, 0) gives bx = -585.15 and by = -800. The cast to float before the
    // subtraction can change the last bits of a step, and the comparison is exact.
    const float bx = static_cast<float>((159 - b.x) * 0.83 * 5.0), by = static_cast<float>((b.y - 160) * 5.0);
    EXPECT_EQ(stepsToSecond.x[k], static_cast<float>((static_cast<double>(bx) - s.x) / 100)) << k;
    EXPECT_EQ(stepsToSecond.y[k], static_cast<float>((static_cast<double>(by) - s.y) / 100)) << k;
  }
}

TEST_F(CloudSetup, PointsBeyondTheSecondPictureShareItsLastTarget) {
  build(picture({{1, 1}, {2, 2}, {3, 3}}), 3, picture({{100, 50}}), 1);
  ASSERT_EQ(PointCloud.count, 3u);
  // 59 * 0.83 * 5 = 244.85, and row 50 gives (50 - 160) * 5 = -550. A start plus 100 steps must
  // land there, within a margin for float rounding.
  const float tx = static_cast<float>((159 - 100) * 0.83 * 5.0);
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(PointCloud.positions[k].x + 100 * stepsToSecond.x[k], tx, 0.01);
    EXPECT_NEAR(PointCloud.positions[k].y + 100 * stepsToSecond.y[k], -550.0, 0.01);
  }
}

TEST_F(CloudSetup, APictureWithoutLitPixelsLeavesItsPointsWhereTheyStart) {
  // With no lit pixel there is no last target to share, so the steps must be exactly zero.
  build(picture({{1, 1}, {2, 2}}), 2, picture({}), 0);
  ASSERT_EQ(PointCloud.count, 2u);
  for (std::uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(stepsToSecond.x[k], 0.0f);
    EXPECT_EQ(stepsToSecond.y[k], 0.0f);
    EXPECT_EQ(stepsToSecond.z[k], 0.0f);
  }
  build(picture({}), 0, picture({}), 0);
  EXPECT_EQ(PointCloud.count, 0u);
}

class Morph : public ::testing::Test {
 protected:
  void SetUp() override {
    RandomState = 1;
    const auto first = picture({{10, 10}, {20, 20}});
    const auto second = picture({{30, 30}, {40, 40}});
    buildPointCloud(first.data(), second.data(), 2, 2);
    morphStep = 0;
    lastMorphTick = 0;
    TickCounter = 0;
    // Copied before any pass runs, because stepMorph moves PointCloud.positions in place.
    for (std::uint32_t i = 0; i < PointCloud.count; ++i) starts.push_back(PointCloud.positions[i]);
  }
  std::vector<CloudPoint> starts;
};

// Every call makes one pass plus one per timer tick since the previous call, and runs the shared
// counter one ahead.
TEST_F(Morph, PassesFollowTheTickBookkeeping) {
  struct Case {
    std::uint32_t ticksBefore;  // timer ticks since the previous call
    std::int32_t expectedStep;
    std::uint32_t expectedTick;
  };
  // lastMorphTick is still 0, and the first case expects one pass although the counter stands at
  // 10. In the third case 3 ticks take the counter from 12 to 15, four passes take the step from 2
  // to 6, and the counter ends at 16.
  TickCounter = 10;
  const Case cases[] = {{0, 1, 11}, {0, 2, 12}, {3, 6, 16}, {1, 8, 18}};
  for (const Case& c : cases) {
    TickCounter += c.ticksBefore;
    stepMorph(1);
    EXPECT_EQ(morphStep, c.expectedStep);
    EXPECT_EQ(TickCounter.load(), c.expectedTick);
    EXPECT_EQ(lastMorphTick, c.expectedTick);
  }
}

TEST_F(Morph, OtherPhasesMoveNothingButKeepTheBookkeeping) {
  for (std::int32_t phase : {0, 5, -1}) {
    stepMorph(phase);
    EXPECT_EQ(morphStep, 0);
    EXPECT_EQ(PointCloud.positions[0].x, starts[0].x);
  }
  EXPECT_EQ(TickCounter.load(), 3u);
}

TEST_F(Morph, FullPhaseReachesTheTargetAndTheReturnComesBack) {
  TickCounter = 1;
  lastMorphTick = 1;
  TickCounter = 150;  // a long stall: 150 passes due, only 100 move
  stepMorph(1);
  EXPECT_EQ(morphStep, 100);
  const float tx = static_cast<float>((159 - 10) * 0.83 * 5.0);
  EXPECT_NEAR(PointCloud.positions[0].x, tx, 0.01);
  EXPECT_NEAR(PointCloud.positions[0].y, -450.0, 0.01);
  EXPECT_NEAR(PointCloud.positions[0].z, 0.0, 0.01);
  const CloudPoint atTarget = PointCloud.positions[1];
  stepMorph(1);
  EXPECT_EQ(PointCloud.positions[1].x, atTarget.x);
  EXPECT_EQ(morphStep, 100);

  // More passes fall due than the 100 steps there are to undo, so the count must stop at 0.
  TickCounter += 200;
  stepMorph(2);
  EXPECT_EQ(morphStep, 0);
  EXPECT_NEAR(PointCloud.positions[1].x, starts[1].x, 0.01);
  EXPECT_NEAR(PointCloud.positions[1].z, starts[1].z, 0.01);
  TickCounter += 200;
  stepMorph(4);  // nothing left to take back
  EXPECT_EQ(morphStep, 0);
}

// A phase that begins before the previous one finished starts from the count it finds.
TEST_F(Morph, StepCountCarriesAcrossPhases) {
  TickCounter = 1;
  lastMorphTick = 1;
  // 39 ticks plus one make 40 passes. The 9 ticks that follow make 10 passes back, to 30.
  TickCounter = 40;
  stepMorph(1);
  ASSERT_EQ(morphStep, 40);
  TickCounter += 9;
  stepMorph(2);
  EXPECT_EQ(morphStep, 30);
  TickCounter += 99;
  stepMorph(3);
  EXPECT_EQ(morphStep, 100);  // 70 passes toward the second picture from 30 along the first
}

}  // namespace
