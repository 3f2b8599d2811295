// The show's kit (kit.h) plays through xmkit handles: a play with its loop flag sounds as xmkit
// with the matching loop count, sample for sample, and a song played once ends where xmkit's
// does, its voices ramped out, then stands silent until a new song position plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "fixtures_xm.h"
#include "host/audio_sink.h"
#include "host/clock.h"
#include "kit/kit.h"
#include "kit/kit_settings.h"
#include "kit/runtime/device.h"
#include "support/temp_dir.h"
#include "xmkit/xmkit.h"

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kRampFrames = kRate / 200;

class CaptureSink final : public host::AudioSink {
 public:
  int sampleRate() const override { return kRate; }
  int channels() const override { return 2; }
  void write(const std::int16_t* samples, std::size_t frames) override { data.insert(data.end(), samples, samples + 2 * frames); }
  std::vector<std::int16_t> data;
};

int syncs = 0;
void countSync(void*, std::uint32_t, std::uint32_t, std::uint32_t) { ++syncs; }

void runUntil(host::Nanos end) {
  for (host::Nanos t = host::now(); t < end;) host::advanceTo(t = std::min(end, t + host::kSecond / 70));
}

bool silent(const std::vector<std::int16_t>& samples, std::size_t fromFrame, std::size_t toFrame) {
  return std::all_of(samples.begin() + std::ptrdiff_t(2 * fromFrame), samples.begin() + std::ptrdiff_t(2 * toFrame),
                     [](std::int16_t s) { return s == 0; });
}

class KitSongEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    song_ = xmfix::build(xmfix::syncSong());  // 0.54 s, a note sounding to its end
    std::filesystem::create_directories(dir_.path() / "data");
    std::ofstream(dir_.path() / "data" / "end.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(song_.data()), std::streamsize(song_.size()));
    host::installClock(host::makeVirtualClock());
    host::setAudioSink(&sink_);
    kit::setKitDefaults({kit::DeviceChoice::None, kRate, true});
    syncs = 0;
    ASSERT_EQ(mixStartup(), 1);
    ASSERT_EQ(mixInit(), 1);
  }
  void TearDown() override {
    mixClose();
    host::setAudioSink(nullptr);
  }
  // The first `frames` frames as xmkit renders them with `loops`: fewer where the song ends.
  std::vector<std::int16_t> xmkitRender(int loops, std::size_t frames) {
    xmkit* handle = xmkit_new();
    std::vector<std::int16_t> out(2 * frames);
    EXPECT_EQ(xmkit_load_memory(handle, song_.data(), song_.size()), XMKIT_OK);
    EXPECT_EQ(xmkit_set_rate(handle, kRate), XMKIT_OK);
    EXPECT_EQ(xmkit_set_loops(handle, loops), XMKIT_OK);
    out.resize(2 * xmkit_render_int16(handle, out.data(), frames));
    xmkit_free(handle);
    return out;
  }

  std::vector<std::uint8_t> song_;
  CaptureSink sink_;
  testing_support::TempDir dir_{"kit-song-end"};
  testing_support::InDirectory inside_{dir_.path()};
};

TEST_F(KitSongEnd, APlaySoundsAsXmkitWithTheMatchingLoopCount) {
  struct Case {
    int loop, loops;
  };
  for (const Case c : {Case{1, XMKIT_LOOP_FOREVER}, Case{0, 0}}) {
    SCOPED_TRACE(c.loop);
    sink_.data.clear();
    MixModule* module = mixLoadModule("data\\end.xm");
    ASSERT_NE(module, nullptr);
    const int handle = mixPlayModule(module, c.loop);
    ASSERT_NE(handle, 0);
    runUntil(host::now() + 2 * host::kSecond);
    ASSERT_EQ(mixStopModule(handle), 1);
    const std::vector<std::int16_t> expected = xmkitRender(c.loops, 2 * kRate);
    ASSERT_GE(sink_.data.size(), 4u * kRate);
    ASSERT_FALSE(silent(expected, expected.size() / 2 - 10, expected.size() / 2)) << "a note sounds to the end";
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), sink_.data.begin()));
    if (c.loop) continue;
    // Where xmkit stops, the kit's voices ramp out over 5 ms instead of stopping dead.
    const std::size_t end = expected.size() / 2;
    EXPECT_LT(end, std::size_t(kRate));
    EXPECT_FALSE(silent(sink_.data, end, end + 1));
    EXPECT_TRUE(silent(sink_.data, end + kRampFrames, 2 * kRate));
  }
}

TEST_F(KitSongEnd, APlayThatEndedGoesOnFromANewSongPosition) {
  const int handle = mixPlayModule(mixLoadModule("data\\end.xm"), 0);
  ASSERT_EQ(mixSetSyncCallback(handle, countSync, nullptr), 1);
  runUntil(host::kSecond);
  ASSERT_EQ(syncs, 4);
  sink_.data.clear();
  ASSERT_EQ(mixSetSongPosition(handle, 1), 1);
  runUntil(2 * host::kSecond);
  // Order 1, then round to order 0, until the song comes to a row it played since the jump.
  EXPECT_EQ(syncs, 8);
  const std::size_t frames = sink_.data.size() / 2;
  EXPECT_FALSE(silent(sink_.data, 0, frames / 2)) << "the note sounds again";
  EXPECT_TRUE(silent(sink_.data, frames - kRate / 5, frames)) << "and ends again";
}

}  // namespace
