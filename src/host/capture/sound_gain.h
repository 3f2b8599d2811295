#pragma once
// The recording's sound made louder or quieter by a fixed gain (--record-loudness), sample by
// sample with no memory, so a recording that starts later has the same samples from there on.
// Rounded to the nearest step and held to 16 bits (the gain is chosen with the true peak below
// full scale, so nothing is clipped).
#include <algorithm>
#include <cmath>
#include <vector>

#include "host/audio_sink.h"

namespace host {

class SoundGain final : public AudioSink {
 public:
  SoundGain(AudioSink& to, double gainDb) : to_(to), factor_(std::pow(10.0, gainDb / 20)) {}
  int sampleRate() const override { return to_.sampleRate(); }
  int channels() const override { return to_.channels(); }
  void write(const std::int16_t* samples, std::size_t frames) override {
    const std::size_t count = frames * static_cast<std::size_t>(channels());
    scaled_.resize(count);
    for (std::size_t i = 0; i < count; ++i)
      scaled_[i] = static_cast<std::int16_t>(std::clamp(std::lround(samples[i] * factor_), -32768L, 32767L));
    to_.write(scaled_.data(), frames);
  }

 private:
  AudioSink& to_;
  double factor_;
  std::vector<std::int16_t> scaled_;
};

}  // namespace host
