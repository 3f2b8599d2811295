#pragma once
// Where audio goes in virtual time: a recording, a WAV file, or a platform's audio queue whose
// play position drives the clock. The sound kit mixes into the installed sink.
#include <cstddef>
#include <cstdint>

namespace host {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;  // 1 or 2
  // How many frames beyond the clock's time the kit keeps written: 0 for a file, a little for a
  // live queue (the browser's audio, whose play position moves the clock).
  virtual std::int64_t leadFrames() const { return 0; }
  // Interleaved 16-bit samples, `frames` frames.
  virtual void write(const std::int16_t* samples, std::size_t frames) = 0;
};

// The sink the sound kit mixes into in virtual time; nullptr: none (silent, nothing mixed).
// Setting one ends a wait for sound later.
void setAudioSink(AudioSink* sink);
AudioSink* audioSink();

// A run that starts later in the show (a seek) is heard from there on: through a sink set then
// (a recording, the page) or the platform's own device (a window). Until then the kit mixes all
// the same and throws the sound away, so what sounds from there on is the whole run's sound,
// notes already playing included.
void setSoundLater(bool later);
bool soundLater();

}  // namespace host
