// The kit in real time, on its own thread, with SDL's dummy audio driver: the timer's rate, sync
// delivery when the row is heard, shutdown while callbacks run, and falling back to silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "host/clock.h"
#include "kit/format/xm.h"
#include "kit/kit.h"
#include "kit/kit_settings.h"
#include "kit/runtime/device.h"
#include "kit/runtime/runtime.h"
#include "support/corpus.h"
#include "support/heap_counter.h"  // counted by player_test.cpp's operator new
#include "support/kit/kit_closed_on_return.h"
#include "support/kit/scripted_source.h"

namespace {

constexpr int kRate = 48000;
constexpr host::Nanos kMs = 1'000'000;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<int> timerCalls{0};
std::atomic<int> syncCalls{0};
std::atomic<bool> inCallback{false};
std::vector<host::Nanos> timerTimes;  // written by the kit thread; read once it has stopped
std::vector<host::Nanos> syncTimes;

void countTimer(void*) {
  timerTimes.push_back(host::now());
  timerCalls.fetch_add(1);
}
void countSync(void*, std::uint32_t, std::uint32_t, std::uint32_t) {
  syncTimes.push_back(host::now());
  syncCalls.fetch_add(1);
}
// Callbacks that take a while, so a shutdown is likely to meet one running.
void slowTimer(void*) {
  inCallback.store(true);
  timerCalls.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  inCallback.store(false);
}
void slowSync(void*, std::uint32_t, std::uint32_t, std::uint32_t) {
  inCallback.store(true);
  syncCalls.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::microseconds(300));
  inCallback.store(false);
}

// A song whose every row holds a sync command, one row per tick.
kit::Script everyRowSyncs(std::uint32_t tickFrames) {
  kit::Script script;
  script.orders = 4;
  script.rowsPerOrder = 16;
  script.speed = 1;
  script.tickFrames = tickFrames;
  for (std::uint32_t order = 0; order < 4; ++order)
    for (std::uint32_t row = 0; row < 16; ++row) script.rows[{order, row}] = {{static_cast<std::uint8_t>(row)}, 0};
  return script;
}

using kit_test::KitClosedOnReturn;

class RealtimeKit : public ::testing::Test {
 protected:
  void SetUp() override {
    host::installClock(host::makeRealClock());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kit::setKitDefaults({kit::DeviceChoice::Sdl, kRate, true});
    kit::setDeviceOpener(nullptr);
    timerCalls = 0;
    syncCalls = 0;
    timerTimes.clear();
    syncTimes.clear();
    timerTimes.reserve(1 << 16);
    syncTimes.reserve(1 << 16);
  }
  void TearDown() override {
    mixClose();
    kit::setDeviceOpener(nullptr);
  }
  static void start() {
    ASSERT_EQ(mixStartup(), 1);
    mixDetect();
    ASSERT_EQ(mixInit(), 1);
  }
  static int playScript(const kit::Script& script, MixSyncCallback sync) {
    MixModule* module = kit::adoptModule(kit::scriptedFactory(script));
    const int handle = mixPlayModule(module, 1);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(mixSetSyncCallback(handle, sync, nullptr), 1);
    return handle;
  }
};

struct Spread {
  double median, p95, worst;  // milliseconds, of absolute values
};
Spread spreadOf(std::vector<double> errors) {
  for (double& e : errors) e = std::fabs(e);
  std::sort(errors.begin(), errors.end());
  auto at = [&](double q) { return errors[static_cast<std::size_t>(q * static_cast<double>(errors.size() - 1))]; };
  return {at(0.5), at(0.95), errors.back()};
}

TEST_F(RealtimeKit, TimerKeepsItsRateWithoutDrift) {
  start();
  const host::Nanos installed = host::now();
  ASSERT_EQ(mixSetTimerCallbacks(64000, 0, countTimer, nullptr, nullptr, nullptr), 1);
  sleepMs(3000);
  ASSERT_EQ(mixRemoveTimerCallbacks(), 1);
  const host::Nanos removed = host::now();
  const auto expected = static_cast<double>(removed - installed) / 15'625'000.0;
  const auto calls = static_cast<double>(timerTimes.size());
  EXPECT_NEAR(calls, expected, 3.0);

  // Lateness of call k against its absolute time: small, and not growing over the run.
  std::vector<double> lateness;
  for (std::size_t k = 1; k <= timerTimes.size(); ++k)
    lateness.push_back(static_cast<double>(timerTimes[k - 1] - installed - static_cast<host::Nanos>(k) * 15'625'000) / kMs);
  const Spread spread = spreadOf(lateness);
  std::printf("timer lateness: median %.3f ms, p95 %.3f ms, worst %.3f ms over %zu calls\n", spread.median,
              spread.p95, spread.worst, timerTimes.size());
  EXPECT_LT(spread.median, 5.0);
  EXPECT_LT(spread.worst, 100.0);
  EXPECT_GE(*std::min_element(lateness.begin(), lateness.end()), -0.5) << "a call came before its time";
}

TEST_F(RealtimeKit, SyncsArriveWhenTheirRowIsHeard) {
  // Every buffer the dummy driver takes is noted with its time; the pulse at each row's first
  // frame then gives the moment that row is heard (the dummy driver plays a buffer from the
  // moment it takes it, frame by frame at the rate).
  std::mutex tapMutex;
  std::vector<host::Nanos> heard;
  heard.reserve(4096);
  const KitClosedOnReturn closer;
  kit::setDeviceOpener([&](const kit::OutputFormat& format, std::string* error) {
    return host::openAudioDevice(format, error, [&](host::Nanos when, const std::int16_t* samples, int frames) {
      std::lock_guard lock(tapMutex);
      for (int i = 0; i < frames; ++i)
        if (samples[i * 2] == kit::kScriptPulse) heard.push_back(when + kit::framesToNanos(i, kRate));
    });
  });
  start();
  ASSERT_EQ(kit::kitStatus().device, "sdl");
  playScript(everyRowSyncs(kRate / 50), countSync);  // a row every 20 ms
  sleepMs(4000);
  mixClose();

  std::lock_guard lock(tapMutex);
  const std::size_t n = std::min(heard.size(), syncTimes.size());
  ASSERT_GE(n, 150u);
  EXPECT_LE(std::max(heard.size(), syncTimes.size()) - n, 2u) << "every heard row has its sync";
  std::vector<double> errors;
  for (std::size_t i = 0; i < n; ++i) errors.push_back(static_cast<double>(syncTimes[i] - heard[i]) / kMs);
  double mean = 0;
  for (double e : errors) mean += e;
  mean /= static_cast<double>(n);
  const Spread spread = spreadOf(errors);
  std::printf("sync - heard: mean %+.3f ms, median |e| %.3f ms, p95 %.3f ms, worst %.3f ms over %zu rows\n", mean,
              spread.median, spread.p95, spread.worst, n);
  // Tolerant bounds, as the machine may be busy; an idle one gives well under a millisecond.
  EXPECT_LT(spread.median, 5.0);
  EXPECT_LT(spread.p95, 15.0);
  EXPECT_LT(spread.worst, 60.0);
}

// Once playing, the kit's thread makes its ticks, syncs, timer calls and buffers without the heap.
TEST_F(RealtimeKit, PlayingAllocatesNothingOnceUnderWay) {
  start();
  playScript(everyRowSyncs(kRate / 50), countSync);
  ASSERT_EQ(mixSetTimerCallbacks(64000, 0, countTimer, nullptr, nullptr, nullptr), 1);
  sleepMs(300);
  const long before = testing_support::heapAllocations.load();
  const int syncsBefore = syncCalls.load(), timersBefore = timerCalls.load();
  sleepMs(500);
  EXPECT_EQ(testing_support::heapAllocations.load() - before, 0);
  EXPECT_GT(syncCalls.load(), syncsBefore + 10);
  EXPECT_GT(timerCalls.load(), timersBefore + 10);
}

TEST_F(RealtimeKit, NoCallbackRunsAfterShutdownReturns) {
  for (int round = 0; round < 8; ++round) {
    timerCalls = 0;
    syncCalls = 0;
    start();
    ASSERT_EQ(mixSetTimerCallbacks(64000, 0, slowTimer, nullptr, nullptr, nullptr), 1);
    MixModule* module = kit::adoptModule(kit::scriptedFactory(everyRowSyncs(kRate / 200)));
    const int handle = mixPlayModule(module, 1);
    ASSERT_EQ(mixSetSyncCallback(handle, slowSync, nullptr), 1);
    sleepMs(150 + 13 * round);  // rows are heard from about 70 ms on
    if (round % 2 == 0) {
      // The show's staged shutdown: each stage ends its callbacks before it returns.
      ASSERT_EQ(mixSetSyncCallback(handle, nullptr, nullptr), 1);
      const int syncs = syncCalls.load();
      ASSERT_EQ(mixStopModule(handle), 1);
      ASSERT_EQ(mixFreeModule(module), 1);
      ASSERT_EQ(mixRemoveTimerCallbacks(), 1);
      EXPECT_FALSE(inCallback.load());
      const int timers = timerCalls.load();
      sleepMs(30);
      EXPECT_EQ(syncCalls.load(), syncs) << round;
      EXPECT_EQ(timerCalls.load(), timers) << round;
      ASSERT_EQ(mixClose(), 1);
    } else {
      ASSERT_EQ(mixClose(), 1);  // everything at once, while it plays
      EXPECT_FALSE(inCallback.load());
    }
    const int syncs = syncCalls.load();
    const int timers = timerCalls.load();
    sleepMs(30);
    EXPECT_EQ(syncCalls.load(), syncs) << round;
    EXPECT_EQ(timerCalls.load(), timers) << round;
    EXPECT_GT(syncs, 0) << round;
    EXPECT_GT(timers, 0) << round;
  }
}

// Timer callbacks that take three times their period, so that one always runs.
std::atomic<int> overlongCalls{0};
std::atomic<bool> overlongInside{false};
void overlongTimer(void*) {
  overlongInside.store(true);
  overlongCalls.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  overlongInside.store(false);
}

std::atomic<bool> overlongSyncInside{false};
void overlongSync(void*, std::uint32_t, std::uint32_t, std::uint32_t) {
  overlongSyncInside.store(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(8));  // rows come every 5 ms
  overlongSyncInside.store(false);
}

// Each call waits for the callback that runs when it comes, never for a moment with none (which
// never comes while callbacks take longer than their period): first the timer's overrun, then,
// once it is gone, the syncs'.
TEST_F(RealtimeKit, CallsWaitForTheRunningCallbackAloneWhileCallbacksOverrun) {
  KitClosedOnReturn closed;
  start();
  MixModule* module = kit::adoptModule(kit::scriptedFactory(everyRowSyncs(kRate / 200)));
  const int handle = mixPlayModule(module, 1);
  ASSERT_NE(handle, 0);
  ASSERT_EQ(mixSetSyncCallback(handle, overlongSync, nullptr), 1);
  ASSERT_EQ(mixSetTimerCallbacks(kit::kMaxTimerRate, 0, overlongTimer, nullptr, nullptr, nullptr), 1);
  // The calls must come while a callback runs: wait for the first (a loaded machine may take long).
  for (int waited = 0; overlongCalls.load() == 0 && waited < 10000; ++waited) sleepMs(1);
  ASSERT_GT(overlongCalls.load(), 0) << "no timer callback within 10 s";
  const struct {
    const char* call;
    std::function<int()> run;
    std::atomic<bool>* endedWithIt;  // the callback that may not run on once it returns
  } calls[] = {
      {"mixSetTimerCallbacks", [] { return mixSetTimerCallbacks(kit::kMaxTimerRate, 0, overlongTimer, nullptr, nullptr, nullptr); }, nullptr},
      {"mixRemoveTimerCallbacks", [] { return mixRemoveTimerCallbacks(); }, &overlongInside},
      {"mixSetSyncCallback", [&] { return mixSetSyncCallback(handle, overlongSync, nullptr); }, nullptr},
      {"mixStopModule", [&] { return mixStopModule(handle); }, &overlongSyncInside},
      {"mixFreeModule", [&] { return mixFreeModule(module); }, nullptr},
  };
  for (const auto& c : calls) {
    sleepMs(20);  // the callbacks still there overrun again
    auto result = std::async(std::launch::async, c.run);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // The call never returns: nothing can end the test cleanly.
      std::fprintf(stderr, "%s from another thread did not return within 10 s\n", c.call);
      std::abort();
    }
    EXPECT_EQ(result.get(), 1) << c.call;
    if (c.endedWithIt) {
      EXPECT_FALSE(c.endedWithIt->load()) << c.call << " returned while its callback ran";
    }
  }
  // None runs after the timer's removal and the play's stop.
  const int made = overlongCalls.load();
  sleepMs(20);
  EXPECT_EQ(overlongCalls.load(), made);
  EXPECT_GT(made, 0);
}

// A timer callback longer than its period that closes the kit and starts it again, now and then.
std::atomic<int> restartingInside{0}, restartingOverlaps{0}, restartingCalls{0}, restarts{0};
void restartingTimer(void*) {
  if (restartingInside.fetch_add(1) != 0) restartingOverlaps.fetch_add(1);
  std::this_thread::sleep_for(std::chrono::microseconds(1500));
  if (restartingCalls.fetch_add(1) % 16 == 15 && restarts.load() < 5) {
    restarts.fetch_add(1);
    mixClose();
    mixStartup();
    mixDetect();
    mixInit();
    mixSetTimerCallbacks(kit::kMaxTimerRate, 0, restartingTimer, nullptr, nullptr, nullptr);
    // Still inside while the new kit's first call falls due.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  restartingInside.fetch_sub(1);
}

TEST_F(RealtimeKit, AKitClosedAndStartedAgainInItsOwnCallbackRunsOneThread) {
  KitClosedOnReturn closed;
  // Silence: SDL keeps memory for good for each thread that asks it for a device.
  kit::setKitDefaults({kit::DeviceChoice::None, kRate, true});
  start();
  ASSERT_EQ(mixSetTimerCallbacks(kit::kMaxTimerRate, 0, restartingTimer, nullptr, nullptr, nullptr), 1);
  for (int waited = 0; waited < 5000 && (restarts.load() < 5 || restartingCalls.load() < 200); waited += 10) sleepMs(10);
  ASSERT_EQ(mixClose(), 1);
  sleepMs(20);  // a kit thread left behind would still be calling
  const int calls = restartingCalls.load();
  sleepMs(20);
  EXPECT_EQ(restarts.load(), 5);
  EXPECT_GE(calls, 200);
  EXPECT_EQ(restartingCalls.load(), calls);
  EXPECT_EQ(restartingOverlaps.load(), 0) << "of " << calls << " callbacks";
}

TEST_F(RealtimeKit, PlaysACorpusModuleOnTheDevice) {
  std::atomic<long> loud{0}, taken{0};
  const KitClosedOnReturn closer;
  kit::setDeviceOpener([&](const kit::OutputFormat& format, std::string* error) {
    return host::openAudioDevice(format, error, [&](host::Nanos, const std::int16_t* samples, int frames) {
      long n = 0;
      for (int i = 0; i < frames * 2; ++i) n += samples[i] > 64 || samples[i] < -64;
      loud += n;
      taken += frames * 2;
    });
  });
  start();
  kit::XmkitPtr song(xmkit_new());
  ASSERT_EQ(xmkit_load_file(song.get(), corpus::file("xm/heroes_heroes02.xm").c_str()), XMKIT_OK) << xmkit_error_message(song.get());
  const int handle = mixPlayModule(kit::adoptModule(kit::handleSourceFactory(std::move(song))), 1);
  ASSERT_NE(handle, 0);
  ASSERT_EQ(mixSetTimerCallbacks(64000, 0, countTimer, nullptr, nullptr, nullptr), 1);
  sleepMs(1500);
  mixClose();
  EXPECT_GT(taken.load(), kRate * 2);
  EXPECT_GT(loud.load(), taken.load() / 4) << "the music reaches the device";
  EXPECT_NEAR(timerCalls.load(), 96, 4);
}

// A device that stops taking audio after a while, as an unplugged one does.
class VanishingDevice final : public kit::Device {
 public:
  explicit VanishingDevice(const kit::OutputFormat& format)
      : inner_(kit::makeSilentDevice(format, host::now(), 0, format.rate / 20)), diesAt_(host::now() + 300 * kMs) {}
  const char* name() const override { return "vanishing"; }
  const kit::OutputFormat& format() const override { return inner_->format(); }
  std::int64_t mixTarget(host::Nanos now) override { return inner_->mixTarget(now); }
  std::int64_t framesTaken(host::Nanos now) override { return inner_->framesTaken(std::min(now, diesAt_)); }
  host::Nanos timeOfFrame(std::int64_t frame) override { return inner_->timeOfFrame(frame); }
  bool wantsAudio() override { return true; }
  void write(const std::int16_t*, std::size_t) override {}
  bool failed() override { return host::now() >= diesAt_; }

 private:
  std::unique_ptr<kit::Device> inner_;
  host::Nanos diesAt_;
};

TEST_F(RealtimeKit, DeviceThatVanishesFallsBackToSilence) {
  kit::setDeviceOpener([](const kit::OutputFormat& format, std::string*) -> std::unique_ptr<kit::Device> {
    return std::make_unique<VanishingDevice>(format);
  });
  start();
  ASSERT_EQ(kit::kitStatus().device, "vanishing");
  ASSERT_EQ(mixSetTimerCallbacks(64000, 0, countTimer, nullptr, nullptr, nullptr), 1);
  playScript(everyRowSyncs(kRate / 50), countSync);
  sleepMs(500);
  EXPECT_EQ(kit::kitStatus().device, "silence");
  const int timers = timerCalls.load();
  const int syncs = syncCalls.load();
  sleepMs(500);
  // The clock goes on: half a second more of timer calls and of rows.
  EXPECT_NEAR(timerCalls.load() - timers, 32, 4);
  EXPECT_NEAR(syncCalls.load() - syncs, 25, 4);
}

TEST_F(RealtimeKit, DetectionPicksSdlOrSilence) {
  struct Case {
    kit::DeviceChoice choice;
    const char* driver;
    int detected;
    const char* device;
  };
  const Case cases[] = {
      {kit::DeviceChoice::Auto, "dummy", 1, "sdl"},       {kit::DeviceChoice::Sdl, "dummy", 1, "sdl"},
      {kit::DeviceChoice::None, "dummy", 1, "silence"},   {kit::DeviceChoice::Auto, "no-such-driver", 1, "silence"},
      {kit::DeviceChoice::Sdl, "no-such-driver", 0, "silence"},
  };
  for (const Case& c : cases) {
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    kit::setKitDefaults({c.choice, kRate, true});
    timerCalls = 0;
    timerTimes.clear();
    ASSERT_EQ(mixStartup(), 1);
    EXPECT_EQ(mixDetect(), c.detected) << c.driver;
    ASSERT_EQ(mixInit(), 1) << c.driver;
    EXPECT_EQ(kit::kitStatus().device, c.device) << c.driver;
    ASSERT_EQ(mixSetTimerCallbacks(64000, 0, countTimer, nullptr, nullptr, nullptr), 1);
    sleepMs(250);
    ASSERT_EQ(mixClose(), 1);
    EXPECT_NEAR(timerCalls.load(), 16, 3) << c.driver;
  }
}

}  // namespace
