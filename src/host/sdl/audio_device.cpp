// SDL audio output. The kit thread writes into a ring; SDL's audio thread takes one buffer per
// pull and notes when it did, which anchors the estimate of when each frame is heard, and the
// clock stamp of the first pull that took frames (the moment a standing clock starts from).
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/audio_device.h"
#include "host/sdl/audio_sdl.h"
#include "host/trace.h"

namespace host {
namespace {

// DEMO_PULL_LOG=FILE: the device's open and each of its pulls (paused ones as such), with the
// clock's time and stamp (clockStamp) and the frames of the stream a pull took, so that tests can
// hold the show's time to what the device played, however late its pulls come on a busy machine.
// One log for the process, written as it goes (only SDL's audio thread pulls, one device at a time).
void logPull(const char* what, Nanos time, Nanos stamp, std::int64_t frames) {
  static std::FILE* log = openLogFile("DEMO_PULL_LOG");
  if (!log) return;
  std::fprintf(log, "%s %.6f %.6f %lld\n", what, static_cast<double>(time) / kSecond,
               static_cast<double>(stamp) / kSecond, static_cast<long long>(frames));
  std::fflush(log);
}

// A device that has not pulled for this long is taken for gone.
constexpr Nanos kStallLimit = kSecond;

int bufferFramesFor(int rate) {
  // About 20 ms, a power of two as drivers like it.
  int frames = 256;
  while (frames * 50 < rate) frames *= 2;
  return frames;
}

class SdlDevice final : public AudioDevice {
 public:
  SdlDevice(const AudioFormat& format, PullTap tap) : format_(format), tap_(std::move(tap)) {}
  ~SdlDevice() override { close(); }

  bool open(std::string* error) {
    SdlAudioSpec wanted{format_.rate, format_.channels, bufferFramesFor(format_.rate)};
    SdlAudioSpec obtained;
    if (!audio_.open(wanted, &SdlDevice::pull, this, &obtained, error)) return false;
    bufferFrames_ = obtained.bufferFrames;
    capacity_ = static_cast<std::int64_t>(bufferFrames_) * 4;
    ring_.assign(static_cast<std::size_t>(capacity_ * format_.channels), 0);
    // A pull hands its buffer to the driver, which plays it after the one already queued. The
    // dummy and disk drivers consume the buffer at the pull itself.
    const std::string driver = sdlAudioDriver();
    const bool immediate = driver == "dummy" || driver == "disk";
    latency_ = immediate ? 0 : framesToNanos(bufferFrames_, format_.rate);
    openTime_ = now();
    {
      std::lock_guard lock(anchorMutex_);
      anchorTime_ = openTime_;
      anchorFrame_ = 0;
      anchored_ = false;
    }
    lastPull_.store(openTime_);
    logPull("open", openTime_, clockStamp(), 0);
    audio_.start();
    return true;
  }

  const char* name() const override { return "sdl"; }
  const AudioFormat& format() const override { return format_; }
  std::int64_t framesTaken(Nanos) override { return readFrame_.load(std::memory_order_acquire); }
  std::int64_t mixTarget(Nanos now) override { return framesTaken(now) + capacity_ - bufferFrames_; }

  Nanos timeOfFrame(std::int64_t frame) override {
    std::lock_guard lock(anchorMutex_);
    // Until the first pull nothing is heard: SDL's thread may still be asleep for a buffer.
    const Nanos anchor = anchored_ ? anchorTime_ : std::max(anchorTime_, now());
    const Nanos late = anchored_ && frame >= anchorFrame_ + anchorTaken_ ? anchorGap_ : 0;
    return anchor + latency_ + late + framesToNanos(frame - anchorFrame_, format_.rate);
  }

  bool wantsAudio() override { return true; }

  std::optional<Nanos> firstFramesStamp() override {
    const Nanos stamp = firstFramesStamp_.load(std::memory_order_acquire);
    if (stamp < 0) return std::nullopt;
    return stamp;
  }

  void write(const std::int16_t* samples, std::size_t frames) override {
    const std::int64_t w = writeFrame_.load(std::memory_order_relaxed);
    const std::int64_t r = readFrame_.load(std::memory_order_acquire);
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(frames), capacity_ - (w - r));
    for (std::int64_t i = 0; i < n;) {
      const std::int64_t at = (w + i) % capacity_;
      const std::int64_t run = std::min(n - i, capacity_ - at);
      std::memcpy(&ring_[static_cast<std::size_t>(at * format_.channels)], samples + i * format_.channels,
                  static_cast<std::size_t>(run * format_.channels) * sizeof(std::int16_t));
      i += run;
    }
    writeFrame_.store(w + n, std::memory_order_release);
  }

  bool failed() override {
    if (closed_) return true;
    return audio_.lost() || now() - lastPull_.load() > kStallLimit;
  }

  void close() override {
    audio_.close();
    closed_ = true;
  }

 private:
  static void pull(void* self, std::int16_t* out, int frames) { static_cast<SdlDevice*>(self)->take(out, frames); }

  void take(std::int16_t* out, int frames) {
    // The clock's time anchors the play position; its stamp, which goes on while a seeking
    // clock stands, says when the first frames went.
    const Nanos now = host::now();
    if (host::paused()) {
      // Paused: silence, and every frame still to come waits where it is (the clock stands too).
      std::memset(out, 0, static_cast<std::size_t>(frames * format_.channels) * sizeof(std::int16_t));
      lastPull_.store(now);
      logPull("paused", now, clockStamp(), 0);
      if (tap_) tap_(now, out, frames);
      return;
    }
    const Nanos stamp = clockStamp();
    const std::int64_t r = readFrame_.load(std::memory_order_relaxed);
    const std::int64_t w = writeFrame_.load(std::memory_order_acquire);
    const std::int64_t n = std::min<std::int64_t>(frames, w - r);
    for (std::int64_t i = 0; i < n;) {
      const std::int64_t at = (r + i) % capacity_;
      const std::int64_t run = std::min(n - i, capacity_ - at);
      std::memcpy(out + i * format_.channels, &ring_[static_cast<std::size_t>(at * format_.channels)],
                  static_cast<std::size_t>(run * format_.channels) * sizeof(std::int16_t));
      i += run;
    }
    // An underrun plays silence; the frames still to come are heard from the next pull on.
    std::memset(out + n * format_.channels, 0, static_cast<std::size_t>((frames - n) * format_.channels) * sizeof(std::int16_t));
    {
      std::lock_guard lock(anchorMutex_);
      anchorTime_ = now;
      anchorFrame_ = r;
      anchorTaken_ = n;
      // The silence played in place of missing frames delays every frame still to come.
      anchorGap_ = framesToNanos(frames - n, format_.rate);
      anchored_ = true;
    }
    if (n > 0 && firstFramesStamp_.load(std::memory_order_relaxed) < 0)
      firstFramesStamp_.store(stamp, std::memory_order_release);
    readFrame_.store(r + n, std::memory_order_release);
    lastPull_.store(now);
    logPull("pull", now, stamp, n);
    if (tap_) tap_(now, out, frames);
  }

  AudioFormat format_;
  PullTap tap_;
  SdlAudio audio_;
  int bufferFrames_ = 1024;
  std::int64_t capacity_ = 4096;
  std::vector<std::int16_t> ring_;
  std::atomic<std::int64_t> readFrame_{0};
  std::atomic<std::int64_t> writeFrame_{0};
  std::mutex anchorMutex_;
  Nanos anchorTime_ = 0;  // the last pull: frame anchorFrame_ went to the driver then
  std::int64_t anchorFrame_ = 0;
  std::int64_t anchorTaken_ = 0;  // frames of the stream in that pull
  Nanos anchorGap_ = 0;      // the silence after them in that pull
  bool anchored_ = false;
  Nanos latency_ = 0;
  Nanos openTime_ = 0;
  std::atomic<Nanos> lastPull_{0};
  std::atomic<Nanos> firstFramesStamp_{-1};  // -1 until a pull takes frames
  bool closed_ = false;
};

}  // namespace

bool audioDevicePresent() { return sdlAudioPresent(); }

std::unique_ptr<AudioDevice> openAudioDevice(const AudioFormat& format, std::string* error, PullTap tap) {
  auto device = std::make_unique<SdlDevice>(format, std::move(tap));
  if (!device->open(error)) return nullptr;
  return device;
}

}  // namespace host
