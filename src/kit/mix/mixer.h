#pragma once
// The voice mixer: resamples one sample's frames into a stereo float buffer, with volume ramps.
#include <cstddef>
#include <cstdint>

#include "kit/format/module.h"

namespace kit {

enum class Interpolation { None, Linear, Cubic };

struct Voice {
  const Sample* sample = nullptr;  // nullptr: silent
  std::uint64_t position = 0;      // frames, 32.32 fixed point
  std::uint64_t step = 0;          // frames per output frame, 32.32
  float gainL = 0, gainR = 0;      // gains now
  float targetL = 0, targetR = 0;  // gains the ramp moves toward
  float deltaL = 0, deltaR = 0;    // per-frame ramp step
  std::uint32_t rampLeft = 0;      // frames of ramp still to go
  bool stopWhenSilent = false;     // a voice fading out: drop it when the ramp ends
  bool looped = false;             // has come round its loop at least once

  bool audible() const { return sample && (gainL != 0 || gainR != 0 || rampLeft > 0); }
  // Sets new gains, reached over `rampFrames` output frames.
  void setGains(float left, float right, std::uint32_t rampFrames);
};

// Adds `frames` stereo frames of the voice to `out` (interleaved L R) and advances it.
// A voice without a loop that runs past its end becomes silent.
void mixVoice(Voice& voice, float* out, std::uint32_t frames, Interpolation interpolation);

// The forms of the mixer's inner loops this processor can run, from the one every processor of
// the architecture has (0) to the best (mixingForms() - 1, the one that runs unless told), and
// -1: every frame by the one-frame loop, the model the four-frame loops are held to. They all
// give the same bits; tests run each.
int mixingForms();
void useMixingForm(int form);

// The mix as it is heard: clamped to [-1, 1] in place, or clamped and converted to 16 bits
// (x * 32767 rounded to the nearest, ties to even), in one pass.
void clampSamples(float* samples, std::size_t n);
void toPcm16(const float* in, std::int16_t* out, std::size_t n);

}  // namespace kit
