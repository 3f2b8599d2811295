#pragma once
// The kit's output devices. A device takes the mixed stream (frame 0 is its first frame) and
// says when each frame is heard, so sync events can be delivered as their row is heard.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/clock.h"

namespace kit {

struct OutputFormat {
  int rate = 44100;
  int channels = 2;  // 1 or 2
};

class Device {
 public:
  virtual ~Device() = default;
  virtual const char* name() const = 0;
  virtual const OutputFormat& format() const = 0;
  // How many frames the kit should have mixed by `now`: what the device has taken, plus its
  // run-ahead.
  virtual std::int64_t mixTarget(host::Nanos now) = 0;
  // How many frames the device has taken by `now`.
  virtual std::int64_t framesTaken(host::Nanos now) = 0;
  // When frame `frame` of the stream starts to be heard.
  virtual host::Nanos timeOfFrame(std::int64_t frame) = 0;
  // False when nothing listens: the kit then skips mixing.
  virtual bool wantsAudio() = 0;
  // Interleaved frames in format(); never more than mixTarget allows.
  virtual void write(const std::int16_t* samples, std::size_t frames) = 0;
  // The device stopped working; the kit then goes on with the silent device.
  virtual bool failed() = 0;
  // Stops the device: nothing of it runs on another thread afterwards.
  virtual void close() {}
};

// Heard frames follow the clock from (`start`, `startFrame`) on; keeps `ahead` frames mixed ahead.
std::unique_ptr<Device> makeSilentDevice(const OutputFormat& format, host::Nanos start, std::int64_t startFrame,
                                         std::int64_t ahead);
// Virtual time: frame f is heard at clock time f / rate; the audio goes into host::audioSink().
std::unique_ptr<Device> makeSinkDevice(const OutputFormat& format);

// Sees each buffer as SDL takes it, with the time it did (for measuring the play position);
// runs on SDL's audio thread.
using PullTap = std::function<void(host::Nanos when, const std::int16_t* samples, int frames)>;

// SDL audio output, running; nullptr (and `error`) when it cannot be opened.
std::unique_ptr<Device> openSdlDevice(const OutputFormat& format, std::string* error, PullTap tap = nullptr);
bool sdlDevicePresent();

// Frame <-> clock time at a rate, without overflow.
inline host::Nanos framesToNanos(std::int64_t frames, int rate) {
  return static_cast<host::Nanos>(static_cast<__int128>(frames) * host::kSecond / rate);
}
inline std::int64_t nanosToFrames(host::Nanos nanos, int rate) {
  return static_cast<std::int64_t>(static_cast<__int128>(nanos) * rate / host::kSecond);
}

}  // namespace kit
