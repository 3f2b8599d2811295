#pragma once
// An audio output stream as the platform offers it. A device takes the mixed stream (frame 0 is
// its first frame) and says when each frame is heard, so events can reach the listener as the
// sound they belong to is heard.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/clock.h"

namespace host {

struct AudioFormat {
  int rate = 44100;
  int channels = 2;  // 1 or 2
};

class AudioDevice {
 public:
  virtual ~AudioDevice() = default;
  virtual const char* name() const = 0;
  virtual const AudioFormat& format() const = 0;
  // How many frames the writer should have given by `now`: what the device has taken, plus its
  // run-ahead.
  virtual std::int64_t mixTarget(Nanos now) = 0;
  // How many frames the device has taken by `now`.
  virtual std::int64_t framesTaken(Nanos now) = 0;
  // When frame `frame` of the stream starts to be heard.
  virtual Nanos timeOfFrame(std::int64_t frame) = 0;
  // False when nothing listens: the writer then skips mixing.
  virtual bool wantsAudio() = 0;
  // Interleaved frames in format(); never more than mixTarget allows.
  virtual void write(const std::int16_t* samples, std::size_t frames) = 0;
  // The clock stamp (clockStamp) of the moment the device took the first frames of the stream:
  // nothing before that, or when the device cannot tell.
  virtual std::optional<Nanos> firstFramesStamp() { return std::nullopt; }
  // The device stopped working.
  virtual bool failed() = 0;
  // Stops the device: nothing of it runs on another thread afterwards.
  virtual void close() {}
};

// Sees each buffer as the platform takes it, with the time it did (for measuring the play
// position); may run on the platform's audio thread.
using PullTap = std::function<void(Nanos when, const std::int16_t* samples, int frames)>;

// The platform's audio output (one per host), running; nullptr (and `error`) when it cannot be
// opened.
std::unique_ptr<AudioDevice> openAudioDevice(const AudioFormat& format, std::string* error, PullTap tap = nullptr);
// True when the platform has a working audio output.
bool audioDevicePresent();

// Frame <-> clock time at a rate, without overflow.
inline Nanos framesToNanos(std::int64_t frames, int rate) {
  return static_cast<Nanos>(static_cast<__int128>(frames) * kSecond / rate);
}
inline std::int64_t nanosToFrames(Nanos nanos, int rate) {
  return static_cast<std::int64_t>(static_cast<__int128>(nanos) * rate / kSecond);
}

}  // namespace host
