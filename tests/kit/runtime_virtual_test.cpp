// The runtime in virtual time: exact timer counts, callback order, sync delivery at the row's
// start in the stream, and audio that follows the clock byte for byte.
#include <gtest/gtest.h>

#include <vector>

#include "host/audio_sink.h"
#include "host/clock.h"
#include "kit/kit.h"
#include "kit/kit_settings.h"
#include "kit/runtime/runtime.h"
#include "support/kit/scripted_source.h"

namespace {

constexpr int kRate = 48000;

struct Logged {
  char kind;  // 'T' first timer callback, '2' second one, 'S' sync
  std::uint32_t value, order, row;
  host::Nanos time;
  bool operator==(const Logged&) const = default;
};
std::vector<Logged> logged;
void logTimer(void*) { logged.push_back({'T', 0, 0, 0, host::now()}); }
void logTimer2(void*) { logged.push_back({'2', 0, 0, 0, host::now()}); }
void logSync(void*, std::uint32_t value, std::uint32_t order, std::uint32_t row) {
  logged.push_back({'S', value, order, row, host::now()});
}

class CaptureSink final : public host::AudioSink {
 public:
  explicit CaptureSink(int channels) : channels_(channels) {}
  int sampleRate() const override { return kRate; }
  int channels() const override { return channels_; }
  void write(const std::int16_t* samples, std::size_t frames) override {
    data.insert(data.end(), samples, samples + frames * static_cast<std::size_t>(channels_));
  }
  std::vector<std::int16_t> data;

 private:
  int channels_;
};

host::Nanos frameTime(std::int64_t frame) { return kit::framesToNanos(frame, kRate); }

// Moves the virtual clock to `end` in steps of `step`, as presented frames and polls do.
void runUntil(host::Nanos end, host::Nanos step) {
  for (host::Nanos t = host::now(); t < end;) {
    t = std::min(end, t + step);
    host::advanceTo(t);
  }
}

class VirtualKit : public ::testing::Test {
 protected:
  void SetUp() override {
    host::installClock(host::makeVirtualClock());
    kit::setKitDefaults({kit::DeviceChoice::None, kRate, true});
    logged.clear();
  }
  void start() {
    ASSERT_EQ(mixStartup(), 1);
    ASSERT_EQ(mixDetect(), 1);
    ASSERT_EQ(mixInit(), 1);
  }
  void TearDown() override {
    mixClose();
    host::setAudioSink(nullptr);
  }
  int play(const kit::Script& script, int loop = 0) {
    MixModule* module = kit::adoptModule(kit::scriptedFactory(script));
    const int handle = mixPlayModule(module, loop);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(mixSetSyncCallback(handle, logSync, nullptr), 1);
    return handle;
  }
};

TEST_F(VirtualKit, TimerCountsAreExactOverLongSpans) {
  struct Case {
    std::uint32_t milliHertz;
    int seconds;
    std::size_t calls;
  };
  const Case cases[] = {{64000, 60, 3840}, {64000, 600, 38400}, {70000, 60, 4200}, {18206, 60, 1092}, {1000, 90, 90}};
  for (const Case& c : cases) {
    SetUp();
    start();
    ASSERT_EQ(mixSetTimerCallbacks(c.milliHertz, 0, logTimer, nullptr, nullptr, nullptr), 1);
    // Refreshes at 70 Hz do not divide the period: the count must still come out exact.
    runUntil(c.seconds * host::kSecond, host::kSecond / 70);
    EXPECT_EQ(logged.size(), c.calls) << c.milliHertz << " mHz over " << c.seconds << " s";
    // Call k runs at the first clock step at or after k periods: no drift, however long the run.
    for (std::size_t k = 1; k <= logged.size(); k += 97) {
      const host::Nanos due = static_cast<host::Nanos>(static_cast<__int128>(k) * 1'000'000'000'000 / c.milliHertz);
      ASSERT_GE(logged[k - 1].time, due) << k;
      ASSERT_LT(logged[k - 1].time, due + host::kSecond / 70) << k;
    }
    TearDown();
  }
}

TEST_F(VirtualKit, TimerCallbacksComeBeforeTheMusicWhenBothFallDue) {
  start();
  // 750 frames at 48 kHz is exactly one 64 Hz period: every tick falls due with a timer call.
  kit::Script script;
  script.orders = 2;
  script.rowsPerOrder = 8;
  script.speed = 1;
  script.tickFrames = 750;
  for (std::uint32_t row = 0; row < 8; ++row) script.rows[{1, row}] = {{static_cast<std::uint8_t>(row)}, 0};
  ASSERT_EQ(mixSetTimerCallbacks(64000, 0, logTimer, logTimer2, nullptr, nullptr), 1);
  play(script);

  runUntil(frameTime(750 * 16), host::kSecond / 70);
  const std::vector<Logged> stepped = logged;
  ASSERT_EQ(stepped.size(), 16u * 2 + 8u);
  for (std::size_t i = 0; i < stepped.size(); ++i) {
    if (stepped[i].kind != 'S') continue;
    // Each sync of order 1 (ticks 8..15) follows the two timer callbacks of its instant.
    ASSERT_GE(i, 2u);
    EXPECT_EQ(stepped[i - 2].kind, 'T');
    EXPECT_EQ(stepped[i - 1].kind, '2');
  }
  std::string kinds;
  for (const Logged& l : stepped) kinds += l.kind;
  EXPECT_EQ(kinds.substr(0, 16), "T2T2T2T2T2T2T2T2");

  // One long step delivers the same callbacks in the same order.
  TearDown();
  SetUp();
  start();
  ASSERT_EQ(mixSetTimerCallbacks(64000, 0, logTimer, logTimer2, nullptr, nullptr), 1);
  play(script);
  host::advanceTo(frameTime(750 * 16));
  ASSERT_EQ(logged.size(), stepped.size());
  for (std::size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i].kind, stepped[i].kind) << i;
}

TEST_F(VirtualKit, SyncsArriveWithTheirValuesAtTheStartOfTheirRows) {
  start();
  kit::Script script;
  script.orders = 3;
  script.rowsPerOrder = 4;
  script.speed = 3;
  script.tickFrames = 960;  // 20 ms
  script.rows[{0, 1}] = {{5}, 0};
  script.rows[{0, 2}] = {{7, 9}, 0};  // two channels on one row: channel by channel
  script.rows[{1, 0}] = {{12}, 2};    // pattern delay: the row and its sync come three times
  script.rows[{2, 3}] = {{0}, 0};     // W00
  play(script);
  const host::Nanos step = host::kSecond / 1000;
  runUntil(2 * host::kSecond, step);

  struct Expected {
    std::uint32_t value, order, row;
    std::int64_t tick;  // the tick the row (or its repeat) starts on
  };
  const Expected expected[] = {{5, 0, 1, 3},  {7, 0, 2, 6},  {9, 0, 2, 6},   {12, 1, 0, 12},
                               {12, 1, 0, 15}, {12, 1, 0, 18}, {0, 2, 3, 39}};
  ASSERT_EQ(logged.size(), std::size(expected));
  for (std::size_t i = 0; i < logged.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(logged[i], (Logged{'S', e.value, e.order, e.row, logged[i].time})) << i;
    const host::Nanos due = frameTime(e.tick * 960);
    EXPECT_GE(logged[i].time, due) << i;
    EXPECT_LT(logged[i].time, due + step) << i;
  }
}

TEST_F(VirtualKit, SongPositionTakesEffectAtTheNextRowOnRowZero) {
  start();
  kit::Script script;
  script.orders = 12;
  script.rowsPerOrder = 4;
  script.speed = 1;
  script.tickFrames = 960;
  for (std::uint32_t order = 0; order < 12; ++order)
    for (std::uint32_t row = 0; row < 4; ++row) script.rows[{order, row}] = {{static_cast<std::uint8_t>(order)}, 0};
  const int handle = play(script);
  runUntil(frameTime(960 * 2 - 1), host::kSecond / 1000);  // rows 0 and 1 of order 0 have started
  ASSERT_EQ(logged.size(), 2u);
  ASSERT_EQ(mixSetSongPosition(handle, 9), 1);
  runUntil(frameTime(960 * 4 - 1), host::kSecond / 1000);
  ASSERT_EQ(logged.size(), 4u);
  EXPECT_EQ(logged[2], (Logged{'S', 9, 9, 0, logged[2].time}));
  EXPECT_EQ(logged[3], (Logged{'S', 9, 9, 1, logged[3].time}));
}

// One run of a small session: music, a stop, music again, amplification, at uneven steps.
std::vector<std::int16_t> recordSession(int channels, std::vector<Logged>* syncs) {
  CaptureSink sink(channels);
  host::setAudioSink(&sink);
  EXPECT_EQ(mixStartup(), 1);
  EXPECT_EQ(mixDetect(), 1);
  EXPECT_EQ(mixInit(), 1);
  kit::Script script;
  script.rowsPerOrder = 8;
  script.tickFrames = 1234;
  script.rows[{0, 3}] = {{1}, 0};
  script.rows[{1, 5}] = {{5}, 1};
  MixModule* module = kit::adoptModule(kit::scriptedFactory(script));
  host::advanceTo(host::kSecond / 10);  // silence before the music
  int handle = mixPlayModule(module, 1);
  mixSetSyncCallback(handle, logSync, nullptr);
  runUntil(host::kSecond, host::kSecond / 70);
  mixStopModule(handle);
  runUntil(host::kSecond * 3 / 2, host::kSecond / 1000 * 7);
  handle = mixPlayModule(module, 1);
  mixSetSyncCallback(handle, logSync, nullptr);
  mixSetAmplification(50);
  runUntil(host::kSecond * 5 / 2, host::kSecond / 70);
  mixClose();
  host::setAudioSink(nullptr);
  *syncs = logged;
  logged.clear();
  return sink.data;
}

TEST_F(VirtualKit, AudioFollowsTheClockAndRunsGiveTheSameBytes) {
  std::vector<Logged> firstSyncs, secondSyncs;
  const std::vector<std::int16_t> first = recordSession(2, &firstSyncs);
  SetUp();
  const std::vector<std::int16_t> second = recordSession(2, &secondSyncs);
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstSyncs, secondSyncs);
  // Every frame up to the clock's time reached the sink, silence included.
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kRate) * 5 / 2 * 2);
  EXPECT_EQ(first[0], 0);

  // Each delivered sync has its pulse in the audio at the frame that its delivery time names.
  std::vector<std::int64_t> pulses;
  for (std::size_t i = 0; i < first.size(); i += 2)
    if (first[i] == kit::kScriptPulse) pulses.push_back(static_cast<std::int64_t>(i / 2));
  ASSERT_EQ(pulses.size(), firstSyncs.size());
  ASSERT_GE(pulses.size(), 4u);
  for (std::size_t i = 0; i < pulses.size(); ++i) {
    EXPECT_GE(firstSyncs[i].time, frameTime(pulses[i])) << i;
    EXPECT_LT(firstSyncs[i].time, frameTime(pulses[i]) + host::kSecond / 70) << i;
  }

  // A mono sink gets the same session folded down.
  SetUp();
  std::vector<Logged> monoSyncs;
  const std::vector<std::int16_t> mono = recordSession(1, &monoSyncs);
  ASSERT_EQ(mono.size() * 2, first.size());
  for (std::size_t i = 0; i < mono.size(); i += 997) EXPECT_EQ(mono[i], (first[2 * i] + first[2 * i + 1]) / 2);
}

TEST_F(VirtualKit, PlaysMixTogetherAtTheSetAmplification) {
  CaptureSink sink(2);
  host::setAudioSink(&sink);
  start();
  kit::Script script;
  script.rowsPerOrder = 64;
  MixModule* module = kit::adoptModule(kit::scriptedFactory(script));
  const int first = mixPlayModule(module, 1);
  runUntil(host::kSecond / 4, host::kSecond / 70);
  const std::vector<std::int16_t> alone = sink.data;
  ASSERT_EQ(mixStopModule(first), 1);
  EXPECT_EQ(mixSetAmplification(10000), 1);
  ASSERT_EQ(mixSetAmplification(50), 1);
  EXPECT_EQ(mixSetAmplification(10001), 0) << "above 10000 % refused, the level kept";
  for (int i = 0; i < 3; ++i) ASSERT_NE(mixPlayModule(module, 1), 0);
  sink.data.clear();
  runUntil(host::kSecond / 2, host::kSecond / 70);
  // Three plays from the start, each at half the level of the one that played alone.
  ASSERT_EQ(sink.data.size(), alone.size());
  for (std::size_t i = 0; i < alone.size(); i += 101) ASSERT_EQ(sink.data[i], 3 * (alone[i] / 2)) << i;
  ASSERT_NE(alone[alone.size() / 2], 0);
}

}  // namespace
