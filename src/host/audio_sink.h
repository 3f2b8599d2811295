#pragma once
// Where audio goes when it is not played on a device: a recording or a WAV file. The sound kit
// mixes into the installed sink in virtual time.
#include <cstddef>
#include <cstdint>

namespace host {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual int sampleRate() const = 0;
  virtual int channels() const = 0;  // 1 or 2
  // Interleaved 16-bit samples, `frames` frames.
  virtual void write(const std::int16_t* samples, std::size_t frames) = 0;
};

// The sink the sound kit mixes into in virtual time; nullptr: none (silent, nothing mixed).
void setAudioSink(AudioSink* sink);
AudioSink* audioSink();

}  // namespace host
