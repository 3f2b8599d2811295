// A run that starts later in the song (a seek): the sound from the seek time on is the whole
// run's sound, sample for sample, notes already sounding at that time included. The run gets
// there in virtual time; from there it goes into a sink set then (a recording, the page) or, in
// real time, onto a device (a window).
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio_sink.h"
#include "host/clock.h"
#include "kit/format/xm.h"
#include "kit/kit.h"
#include "kit/kit_settings.h"
#include "kit/runtime/device.h"
#include "kit/runtime/runtime.h"
#include "support/corpus.h"
#include "support/kit/kit_closed_on_return.h"

namespace {

constexpr int kRate = 44100;
constexpr host::Nanos kRefresh = host::kSecond / 70;

class CaptureSink final : public host::AudioSink {
 public:
  int sampleRate() const override { return kRate; }
  int channels() const override { return 2; }
  void write(const std::int16_t* samples, std::size_t frames) override {
    data.insert(data.end(), samples, samples + frames * 2);
  }
  std::vector<std::int16_t> data;
};

// What a capture device was given; the test owns it, since closing the kit destroys the device.
struct Captured {
  std::mutex mutex;
  std::vector<std::int16_t> data;
};

// A device in real time that keeps what it is given and takes it as fast as the clock runs.
class CaptureDevice final : public kit::Device {
 public:
  CaptureDevice(const kit::OutputFormat& format, Captured& into) : into_(into), format_(format), start_(host::now()) {}
  const char* name() const override { return "capture"; }
  const kit::OutputFormat& format() const override { return format_; }
  std::int64_t framesTaken(host::Nanos now) override { return kit::nanosToFrames(now - start_, format_.rate); }
  std::int64_t mixTarget(host::Nanos now) override { return framesTaken(now) + format_.rate / 20; }
  host::Nanos timeOfFrame(std::int64_t frame) override { return start_ + kit::framesToNanos(frame, format_.rate); }
  bool wantsAudio() override { return true; }
  void write(const std::int16_t* samples, std::size_t frames) override {
    std::lock_guard lock(into_.mutex);
    into_.data.insert(into_.data.end(), samples, samples + frames * 2);
  }
  bool failed() override { return false; }

 private:
  Captured& into_;
  kit::OutputFormat format_;
  host::Nanos start_;
};

// Frames from the start of the song.
std::int64_t frameAt(host::Nanos t) { return kit::nanosToFrames(t, kRate); }

class SeekSound : public ::testing::Test {
 protected:
  void SetUp() override { kit::setKitDefaults({kit::DeviceChoice::Sdl, kRate, true}); }
  void TearDown() override {
    mixClose();
    host::setAudioSink(nullptr);
    host::setSoundLater(false);
    kit::setDeviceOpener(nullptr);
    host::installClock(host::makeRealClock());
  }
  static void startPlaying(const std::string& file) {
    ASSERT_EQ(mixStartup(), 1);
    ASSERT_EQ(mixDetect(), 1);
    ASSERT_EQ(mixInit(), 1);
    kit::XmkitPtr song(xmkit_new());
    ASSERT_EQ(xmkit_load_file(song.get(), corpus::file(file).c_str()), XMKIT_OK) << xmkit_error_message(song.get());
    ASSERT_NE(mixPlayModule(kit::adoptModule(kit::handleSourceFactory(std::move(song))), 1), 0);
  }
  // The clock moves a display refresh at a time, as a run's frames move it.
  static void runTo(host::Nanos end) {
    for (host::Nanos t = host::now(); t < end;) {
      t = std::min(end, t + kRefresh);
      host::advanceTo(t);
    }
  }
  // The whole run's sound up to `end`, in virtual time.
  std::vector<std::int16_t> wholeRun(const std::string& file, host::Nanos end) {
    host::installClock(host::makeVirtualClock());
    CaptureSink sink;
    host::setAudioSink(&sink);
    startPlaying(file);
    runTo(end);
    mixClose();
    host::setAudioSink(nullptr);
    return sink.data;
  }
};

// Where `part` (heard from stream frame `from` on) first differs from `whole`; -1 when it never does.
long firstDifference(const std::vector<std::int16_t>& whole, std::int64_t from, const std::vector<std::int16_t>& part) {
  const std::size_t start = static_cast<std::size_t>(from) * 2;
  for (std::size_t i = 0; i < part.size(); ++i)
    if (start + i >= whole.size() || whole[start + i] != part[i]) return static_cast<long>(i / 2);
  return -1;
}

const struct {
  const char* file;
  double seconds;
} kSeeks[] = {
    {"xm/drozerix_-_dream_candy.xm", 3.3},
    {"xm/drozerix_-_dream_candy.xm", 61.77},
    {"xm/heroes_heroes02.xm", 17.125},
    {"xm/heroes_heroes02.xm", 170.123},
};

TEST_F(SeekSound, SoundThatASinkTakesLaterIsTheWholeRunsFromThere) {
  for (const auto& c : kSeeks) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.seconds));
    const host::Nanos seek = static_cast<host::Nanos>(c.seconds * host::kSecond);
    const host::Nanos end = seek + 3 * host::kSecond;
    const std::vector<std::int16_t> whole = wholeRun(c.file, end);

    host::installClock(host::makeVirtualClock());
    host::setSoundLater(true);
    startPlaying(c.file);
    runTo(seek);
    CaptureSink sink;
    host::setAudioSink(&sink);
    runTo(end);
    mixClose();
    host::setAudioSink(nullptr);
    ASSERT_EQ(static_cast<std::int64_t>(sink.data.size()) / 2, frameAt(end) - frameAt(seek));
    EXPECT_EQ(firstDifference(whole, frameAt(seek), sink.data), -1) << "frames after the seek";
  }
}

TEST_F(SeekSound, SoundOnARealTimeDeviceAfterTheSwitchIsTheWholeRunsFromThere) {
  for (const auto& c : kSeeks) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.seconds));
    const host::Nanos seek = static_cast<host::Nanos>(c.seconds * host::kSecond);
    const std::vector<std::int16_t> whole = wholeRun(c.file, seek + 2 * host::kSecond);

    Captured captured;
    bool opened = false;
    const kit_test::KitClosedOnReturn closer;
    kit::setDeviceOpener([&](const kit::OutputFormat& format, std::string*) -> std::unique_ptr<kit::Device> {
      opened = true;
      return std::make_unique<CaptureDevice>(format, captured);
    });
    host::installClock(host::makeSeekingClock(seek));
    host::setSoundLater(true);
    startPlaying(c.file);
    runTo(seek);  // the last advance switches the clock to real time, and the kit to the device
    ASSERT_FALSE(host::clock().movedByOwner());
    host::advanceTo(seek + host::kSecond / 2);  // waits in real time
    mixClose();
    kit::setDeviceOpener(nullptr);
    ASSERT_TRUE(opened);
    std::lock_guard lock(captured.mutex);
    ASSERT_GT(captured.data.size(), static_cast<std::size_t>(kRate / 4) * 2);
    EXPECT_EQ(firstDifference(whole, frameAt(seek), captured.data), -1) << "frames after the seek";
  }
}

}  // namespace
