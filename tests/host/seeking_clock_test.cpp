// The clock of a run that starts later in the show: virtual up to the seek time, then standing
// there until the sound starts, then real time from there.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "host/clock.h"

namespace {

constexpr host::Nanos kMs = host::kSecond / 1000;

TEST(SeekingClock, VirtualUpToTheSeekTimeThenStandsUntilReleasedThenRuns) {
  host::installClock(host::makeSeekingClock(100 * kMs));
  std::vector<host::Nanos> seen;
  const int id = host::addAdvanceListener([&](host::Nanos t) { seen.push_back(t); });
  host::advanceTo(40 * kMs);
  EXPECT_TRUE(host::clock().movedByOwner());
  EXPECT_EQ(host::now(), 40 * kMs);
  host::advanceTo(150 * kMs);  // past the seek time: the listeners see the seek time, the last time
  EXPECT_FALSE(host::clock().movedByOwner());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(host::now(), 100 * kMs) << "stands until released";
  host::releaseClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const host::Nanos running = host::now();
  EXPECT_GE(running, 119 * kMs);
  EXPECT_LT(running, 1000 * kMs);
  host::advanceTo(running + 10 * kMs);  // real time: waits, no listeners
  EXPECT_GE(host::now(), running + 10 * kMs);
  EXPECT_EQ(seen, (std::vector<host::Nanos>{40 * kMs, 100 * kMs}));
  host::removeAdvanceListener(id);
  host::installClock(host::makeRealClock());
}

// Released from a stamp noted earlier (when the device took its first frames): the clock runs
// from that moment, not from the release; a stamp from before the stand counts from the switch,
// one from the future from now, and a later release changes nothing.
TEST(SeekingClock, ReleasedWithAStampRunsFromThatMoment) {
  host::installClock(host::makeSeekingClock(100 * kMs));
  const host::Nanos beforeStand = host::clockStamp();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const host::Nanos switching = host::clockStamp();
  host::advanceTo(100 * kMs);
  const host::Nanos switched = host::clockStamp();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const host::Nanos taken = host::clockStamp();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(host::now(), 100 * kMs) << "stands until released";
  // The clock read between two stamps runs from a stamp between `earliest` and `latest`.
  const auto expectRunningFrom = [](host::Nanos earliest, host::Nanos latest, const char* what) {
    const host::Nanos before = host::clockStamp();
    const host::Nanos t = host::now();
    const host::Nanos after = host::clockStamp();
    EXPECT_GE(t, 100 * kMs + (before - latest)) << what;
    EXPECT_LE(t, 100 * kMs + (after - earliest)) << what;
  };
  host::releaseClock(taken);
  expectRunningFrom(taken, taken, "from the stamp, not from the release");
  host::releaseClock(beforeStand);
  expectRunningFrom(switching, switched, "a stamp from before the stand counts from the switch");
  host::releaseClock();
  host::releaseClock(host::clockStamp() + host::kSecond);
  expectRunningFrom(switching, switched, "a later release changes nothing");
  host::installClock(host::makeRealClock());
}

// Nothing releases it (no sound kit): it starts by itself after a quarter of a second.
TEST(SeekingClock, StartsByItselfWhenNothingReleasesIt) {
  host::installClock(host::makeSeekingClock(kMs));
  host::advanceTo(kMs);
  const auto before = std::chrono::steady_clock::now();
  host::advanceTo(kMs + 10 * kMs);
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - before;
  EXPECT_GE(waited.count(), 0.25);
  EXPECT_LT(waited.count(), 2.0);
  host::installClock(host::makeRealClock());
}

}  // namespace
