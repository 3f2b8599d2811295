// The clocks' time source: the steady clock less the gaps in which the process did not run.
#include <gtest/gtest.h>

#include <vector>

#include "host/clock.h"

namespace {

constexpr host::Nanos kMs = host::kSecond / 1000;

// The scripted time, set by the test before each reading.
host::Nanos sourceNow = 0;
host::Nanos scriptedSource() { return sourceNow; }

TEST(StallFreeTime, AGapLongerThanAnyPollIsTakenOutWhole) {
  // A gap of exactly this length still counts as running time; a longer one adds nothing. Readings
  // at 10, 1010 and 1020 ms therefore give 10, 10 and 20: the stop is dropped whole and time goes
  // on from where it stood.
  constexpr host::Nanos kGap = host::StallFreeTime::kLongestGap;
  const struct {
    const char* what;
    std::vector<host::Nanos> source;  // after 0, the first reading
    std::vector<host::Nanos> read;
  } cases[] = {
      {"running", {10 * kMs, 30 * kMs, 50 * kMs}, {10 * kMs, 30 * kMs, 50 * kMs}},
      {"the longest gap still counts", {10 * kMs, 10 * kMs + kGap}, {10 * kMs, 10 * kMs + kGap}},
      {"a stop of a second", {10 * kMs, 10 * kMs + host::kSecond, 20 * kMs + host::kSecond}, {10 * kMs, 10 * kMs, 20 * kMs}},
      {"two stops", {5 * kMs, 5 * kMs + 3 * kGap, 6 * kMs + 3 * kGap, 6 * kMs + 5 * kGap}, {5 * kMs, 5 * kMs, 6 * kMs, 6 * kMs}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come before the constructor, so that each case starts from 0 and not from the last
    // case's final time.
    sourceNow = 0;
    host::StallFreeTime time(scriptedSource);
    std::vector<host::Nanos> read;
    for (host::Nanos t : c.source) {
      sourceNow = t;
      read.push_back(time.read());
    }
    EXPECT_EQ(read, c.read);
  }
}

}  // namespace
