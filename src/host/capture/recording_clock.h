#pragma once
// How a recording's pictures and sound line up with the show's clock.
//
// Pictures: the show refreshes `showFps` times a second; a recording at another rate shows at
// each of its frames the latest refresh at or before the frame's time, so the show's motion and
// timing stay as they are.
//
// Sound: the recording's sound starts one refresh before its first picture, at whatever show
// time the recording starts (a whole run, whose first picture is the first refresh, or a run that
// seeks), so picture and sound keep the same offset in every recording.
#include <cstdint>
#include <vector>

#include "host/audio_sink.h"
#include "host/clock.h"

namespace host {

// How many frames of an `outFps` recording show the first `refreshes` refreshes.
long framesShowing(long refreshes, int showFps, int outFps);

// A sink installed before the show starts that passes to `to` the sound from a sample on, which
// becomes known only at the first picture; until then it keeps the latest sound it got.
class SoundFrom final : public AudioSink {
 public:
  SoundFrom(AudioSink& to, int showFps);
  // The first picture came at clock time `time`: the sound from one refresh before it goes on.
  void firstPicture(Nanos time);

  int sampleRate() const override { return to_.sampleRate(); }
  int channels() const override { return to_.channels(); }
  void write(const std::int16_t* samples, std::size_t frames) override;

 private:
  AudioSink& to_;
  int showFps_;
  std::int64_t received_ = 0;        // sample frames so far (the first at clock time 0)
  std::int64_t start_ = -1;          // the first passed on; -1: not known yet
  std::vector<std::int16_t> kept_;   // the latest sound, ending at received_
};

}  // namespace host
