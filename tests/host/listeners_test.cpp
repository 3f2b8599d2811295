// Listener lists: what a call runs while its callbacks change the list, and that the clock's and
// the scan-out's per-frame calls allocate nothing.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/clock.h"
#include "host/listeners.h"
#include "host/pc/machine.h"
#include "support/counting_new.h"

namespace {

TEST(Listeners, ACallRunsTheListenersThereWereWhenItBeganLessTheOnesRemovedSince) {
  host::Listeners<int> list;
  std::string ran;
  int second = 0;
  const int first = list.add([&](int n) {
    ran += "a" + std::to_string(n);
    list.remove(first);   // itself, while it runs
    list.remove(second);  // one not run yet in this call
    list.add([&](int m) { ran += "c" + std::to_string(m); });
    if (n == 1) list.call(2);  // a nested call sees the same changes
  });
  second = list.add([&](int n) { ran += "b" + std::to_string(n); });
  list.call(1);
  list.call(3);
  EXPECT_EQ(ran, "a1c2c3");
}

// The show's frame loop, in virtual and in real time: the clock's listeners (the sound kit) and
// the scan-out's (the recorder) are called every frame without touching the heap.
TEST(Listeners, FramesOfBothClocksAllocateNothing) {
  std::array<char, 256> big{};  // too large for std::function to hold in place: a copy would allocate
  int advances = 0, scans = 0;
  for (bool real : {false, true}) {
    host::installClock(real ? host::makeRealClock() : host::makeVirtualClock());
    host::DisplayOptions options;
    options.presenter = host::PresenterKind::Headless;
    options.fps = 1000;  // keeps the real-time frames short
    host::configureDisplay(options);
    const int clockId = host::addAdvanceListener([&, big](host::Nanos) { advances += big[0] + 1; });
    const int scanId = host::addScanoutListener(
        [&, big](host::Nanos, const std::uint8_t*, const std::uint8_t*) { scans += big[0] + 1; });
    host::setMode(0x13);
    host::waitForRefresh();
    const long before = testing_support::heapAllocations.load();
    for (int frame = 0; frame < 20; ++frame) {
      host::waitForRefresh();
      host::idle();
    }
    EXPECT_EQ(testing_support::heapAllocations.load() - before, 0) << (real ? "real" : "virtual");
    host::removeAdvanceListener(clockId);
    host::removeScanoutListener(scanId);
    host::setMode(3);
  }
  EXPECT_GT(advances, 0);
  EXPECT_GE(scans, 42);
}

}  // namespace
