#include <gtest/gtest.h>

#include <cmath>

#include "effects/path.h"

namespace {

// Keys at the given x positions (y = z = 0), durations 30 and divisors 100, with steps computed.
void buildLine(PathFollower& f, std::initializer_list<float> xs) {
  f.createKeys(static_cast<std::int32_t>(xs.size()));
  int i = 0;
  for (float x : xs) f.setKey(i++, PathFollower::makeKey(x, 0, 0, 30.0f, 100.0f, 0, keyNormal));
  f.computeAllSteps();
}

TEST(PathFollower, ConstructionAndKeyTable) {
  PathFollower f;
  EXPECT_EQ(f.status, pathNotStarted);
  EXPECT_EQ(f.event, 0x8000);
  EXPECT_FLOAT_EQ(f.tolerance, 0.01f);

  f.createKeys(2);
  EXPECT_EQ(f.keyCount, 0);
  EXPECT_EQ(f.status, pathRefused);
  EXPECT_TRUE(f.keys.empty());

  PathFollower g;
  g.createKeys(3);
  EXPECT_EQ(g.status, pathNotStarted);
  ASSERT_EQ(g.keyCount, 3);
  const std::uint16_t kinds[] = {keyFirst, keyNormal, keyLast};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g.key(i).kind, kinds[i]);
    EXPECT_EQ(g.key(i).duration, 128.0f);
    EXPECT_EQ(g.key(i).divisor, 128.0f);
  }
  EXPECT_EQ(g.key(0).prev, nullptr);
  EXPECT_EQ(g.key(0).next, &g.key(1));
  EXPECT_EQ(g.key(1).prev, &g.key(0));
  EXPECT_EQ(g.key(2).next, nullptr);
}

TEST(PathFollower, SetKeyKeepsEndKindsAndRestoresLinks) {
  PathFollower f;
  f.createKeys(4);
  for (int i = 0; i < 4; ++i) {
    PathKey record = PathFollower::makeKey(1, 2, 3, 10, 20, 0, keyLoopStart);
    record.prev = record.next = &f.key((i + 2) % 4);  // links in the record are overwritten
    f.setKey(i, record);
  }
  EXPECT_EQ(f.key(0).kind, keyFirst);
  EXPECT_EQ(f.key(1).kind, keyLoopStart);
  EXPECT_EQ(f.key(3).kind, keyLast);
  EXPECT_EQ(f.key(0).prev, nullptr);
  EXPECT_EQ(f.key(0).next, &f.key(1));
  EXPECT_EQ(f.key(2).prev, &f.key(1));
  EXPECT_EQ(f.key(2).next, &f.key(3));
  EXPECT_EQ(f.key(3).prev, &f.key(2));
  EXPECT_EQ(f.key(3).next, nullptr);
  EXPECT_EQ(f.key(2).x, 1.0f);
  EXPECT_EQ(f.key(2).divisor, 20.0f);
}

TEST(PathFollower, MakeLoopClampsAndLinksTheEnds) {
  PathFollower f;
  f.createKeys(40);
  f.makeLoop(-5, 100);
  EXPECT_EQ(f.looping, 1);
  EXPECT_EQ(f.loopStart, 0);
  EXPECT_EQ(f.loopEnd, 39);
  EXPECT_EQ(f.key(0).kind, keyLoopStart);
  EXPECT_EQ(f.key(0).prev, &f.key(39));
  EXPECT_EQ(f.key(39).kind, keyLoopEnd);
  EXPECT_EQ(f.key(39).next, &f.key(0));

  f.removeLoop();
  EXPECT_EQ(f.looping, 0);
  EXPECT_EQ(f.key(0).kind, keyFirst);
  EXPECT_EQ(f.key(0).prev, nullptr);
  EXPECT_EQ(f.key(39).kind, keyLast);
  EXPECT_EQ(f.key(39).next, nullptr);
}

// A loop end at either end of the table has no neighbour outside: it keeps the loop's link.
TEST(PathFollower, SetKeyOnLoopEndsAtTheTableEndsKeepsTheLoopLinks) {
  PathFollower f;
  f.createKeys(5);
  f.makeLoop(0, 4);
  f.setKey(0, PathFollower::makeKey(7, 0, 0, 30, 100, 0, keyLoopStart));
  f.setKey(4, PathFollower::makeKey(9, 0, 0, 30, 100, 0, keyLoopEnd));
  EXPECT_EQ(f.key(0).prev, &f.key(4));
  EXPECT_EQ(f.key(0).next, &f.key(1));
  EXPECT_EQ(f.key(4).next, &f.key(0));
  EXPECT_EQ(f.key(4).prev, &f.key(3));
  f.computeKeySteps(4);
  EXPECT_FLOAT_EQ(f.key(4).stepX, (7.0f - 9.0f) / 30.0f);
}

TEST(PathFollower, ComputeKeyStepsAveragesDurations) {
  PathFollower f;
  f.createKeys(3);
  f.setKey(0, PathFollower::makeKey(0, 10, -20, 30, 100, 0, keyNormal));
  f.setKey(1, PathFollower::makeKey(80, 50, 20, 50, 60, 0, keyNormal));
  f.computeKeySteps(0);
  EXPECT_EQ(f.key(0).duration, 40.0f);
  EXPECT_FLOAT_EQ(f.key(0).stepX, 2.0f);
  EXPECT_FLOAT_EQ(f.key(0).stepY, 1.0f);
  EXPECT_FLOAT_EQ(f.key(0).stepZ, 1.0f);
  EXPECT_FLOAT_EQ(f.key(0).divisorStep, -1.0f);

  f.key(2).stepX = 5;
  f.key(2).divisorStep = 5;
  f.computeKeySteps(2);  // no next key
  EXPECT_EQ(f.key(2).stepX, 0.0f);
  EXPECT_EQ(f.key(2).divisorStep, 0.0f);
  EXPECT_EQ(f.key(2).duration, 0.0f);
}

TEST(PathFollower, StartTakesTheFirstTwoKeysWhateverTheLoop) {
  PathFollower f;
  buildLine(f, {0, 30, 60, 90, 120, 150, 180, 210});
  f.key(1).event = 0;
  f.makeLoop(5, 7);
  f.start();
  EXPECT_EQ(f.status, pathStarted);
  EXPECT_EQ(f.positionX, 0.0f);
  EXPECT_EQ(f.targetX, 30.0f);
  EXPECT_FLOAT_EQ(f.targetStepX, 1.0f);
  EXPECT_EQ(f.currentKey, 1);
  EXPECT_EQ(f.event, 0);
}

TEST(PathFollower, EasesByOneDivisorthOfTheRemainingDistance) {
  PathFollower f;
  f.createKeys(3);
  f.setKey(0, PathFollower::makeKey(0, 0, 0, 1000, 100, 0, keyNormal));
  f.setKey(1, PathFollower::makeKey(100, 0, 0, 1000, 100, 0, keyNormal));
  f.setKey(2, PathFollower::makeKey(100, 0, 0, 1000, 100, 0, keyNormal));
  f.computeAllSteps();
  f.start();  // key 1 has zero steps: the target stands still at 100
  for (int k = 0; k < 100; ++k) f.step();
  EXPECT_NEAR(100.0f - f.positionX, 100.0 * std::pow(0.99, 100), 1e-2);
  EXPECT_NEAR(100.0f - f.positionX, 36.6, 0.05);
}

// Duration 30: each key is current for 31 steps, the change comes on the step that finds
// frameInKey = 31, status 2 lasts one step, and a looped path wraps from the loop's end to its start.
TEST(PathFollower, KeyChangesAndStatusOverALoop) {
  PathFollower f;
  buildLine(f, {0, 30, 60, 90});
  f.makeLoop(0, 3);
  f.start();
  std::vector<std::int32_t> changes;
  for (int s = 1; s <= 31 * 4; ++s) {
    f.step();
    if (f.status == pathKeyChanged) changes.push_back(s);
    else EXPECT_EQ(f.status, pathRunning) << s;
  }
  EXPECT_EQ(changes, (std::vector<std::int32_t>{32, 63, 94}));
  EXPECT_EQ(f.currentKey, 0);  // key 3 is the loop's end, so the third change goes back to key 0
}

TEST(PathFollower, TargetPassesEachKeyByOneStep) {
  PathFollower f;
  buildLine(f, {0, 30, 90, 90});
  f.start();
  for (int s = 0; s < 31; ++s) f.step();
  // key 1's steps are (90 - 30) / 30 = 2 per step, 31 times: the target lies one step beyond key 2
  EXPECT_FLOAT_EQ(f.targetX, 30.0f + 31 * 2.0f);
  f.step();
  EXPECT_EQ(f.status, pathKeyChanged);
  EXPECT_EQ(f.currentKey, 2);
  EXPECT_FLOAT_EQ(f.targetStepX, 0.0f);
}

// Without a loop: 0xFFF1 from the change to the last key, then 0xFFFF on the first step whose x
// movement is below the tolerance, even while y still moves; no key changes after that.
TEST(PathFollower, FinishesOnTheLastKeyByTheXMovementAlone) {
  PathFollower f;
  f.createKeys(3);
  f.setKey(0, PathFollower::makeKey(0, 0, 0, 2, 2, 0, keyNormal));
  f.setKey(1, PathFollower::makeKey(1, 0, 0, 2, 2, 9, keyNormal));
  f.setKey(2, PathFollower::makeKey(1, 1000, 0, 2, 2, 0, keyNormal));
  f.computeAllSteps();
  f.start();
  for (int s = 0; s < 3; ++s) f.step();
  f.step();
  ASSERT_EQ(f.currentKey, 2);
  EXPECT_EQ(f.status, pathOnLastKey);
  int steps = 0;
  while (f.status == pathOnLastKey && steps < 100) {
    f.step();
    ++steps;
  }
  EXPECT_EQ(f.status, pathFinished);
  EXPECT_LT(std::fabs(f.positionX - f.previousX), 0.01f);
  EXPECT_GT(std::fabs(f.positionY - f.previousY), 0.01f);
  for (int s = 0; s < 50; ++s) f.step();
  EXPECT_EQ(f.status, pathFinished);
  EXPECT_EQ(f.currentKey, 2);
}

// Keys whose divisors and durations differ, looped over all four, in the show's order of calls
// (makeLoop, then computeAllSteps). Worked by hand: makeLoop gives key 3 the mean of its duration
// 2 and key 0's 4, T = 3; then key 0 T = (4 + 4) / 2 = 4, key 1 T = (4 + 6) / 2 = 5, and key 2
// T = (6 + 3) / 2 = 4.5 (key 3's duration is already 3). A key is current while frameInKey is not
// above T: 6, 5, 4 and 5 steps. On each change the divisor starts again at the new key's own,
// then moves by (next divisor - own) / T each step: key 1 from 4 by 0.8, key 2 from 8 by -4/3,
// key 3 stays at 2, key 0 from 2 by 0.5. Every step eases by the divisor before that step's move.
TEST(PathFollower, TheDivisorStartsAtEachKeysOwnAndMovesTowardTheNextKeys) {
  PathFollower f;
  f.createKeys(4);
  const float xs[] = {0, 100, 300, 200}, durations[] = {4, 4, 6, 2}, divisors[] = {2, 4, 8, 2};
  for (int i = 0; i < 4; ++i) f.setKey(i, PathFollower::makeKey(xs[i], 0, 0, durations[i], divisors[i], 0, keyNormal));
  f.makeLoop(0, 3);
  f.computeAllSteps();
  f.start();
  const struct {
    std::int32_t key;
    double divisor;
  } expected[] = {
      {1, 4},   {1, 4.8},     {1, 5.6},     {1, 6.4}, {1, 7.2},     {1, 8},  // key 1, six steps
      {2, 8},   {2, 8 - 4. / 3}, {2, 8 - 8. / 3}, {2, 4}, {2, 8 - 16. / 3},   // key 2, five
      {3, 2},   {3, 2},       {3, 2},       {3, 2},                          // key 3, four
      {0, 2},   {0, 2.5},     {0, 3},       {0, 3.5}, {0, 4},               // key 0 (the loop), five
      {1, 4},   {1, 4.8},                                                    // and round again
  };
  int n = 0;
  for (const auto& want : expected) {
    SCOPED_TRACE("step " + std::to_string(++n));
    const double target = f.targetX, from = f.positionX;
    f.step();
    EXPECT_EQ(f.currentKey, want.key);
    ASSERT_GT(std::fabs(target - from), 1.0);
    // The share of the distance to the target that this step covered: 1 / divisor.
    EXPECT_NEAR((f.positionX - from) / (target - from), 1.0 / want.divisor, 1e-5);
  }
}

TEST(PathFollower, ReleaseEmptiesTheFollower) {
  PathFollower f;
  buildLine(f, {0, 30, 60});
  f.start();
  f.setTolerance(0.5f);
  f.release();
  EXPECT_EQ(f.keyCount, 0);
  EXPECT_TRUE(f.keys.empty());
  EXPECT_EQ(f.status, 0);
  EXPECT_EQ(f.event, 0);
  EXPECT_EQ(f.tolerance, 0.5f);
}

}  // namespace
