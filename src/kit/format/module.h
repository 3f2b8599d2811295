#pragma once
// The in-memory form of an Extended Module, as the loader leaves it and the replayer reads it.
// Sample data is stored ready for the mixer: float frames with guard frames around them, and
// ping-pong loops unrolled into forward loops, so the mixer only ever plays forward.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/format/xm.h"

namespace kit {

inline constexpr std::uint8_t kNoteOff = 97;
inline constexpr std::uint8_t kEffectSync = 32;  // 'W' after 0-9 A-Z
inline constexpr std::uint32_t kMaxEnvelopePoints = 12;
// Guard frames before and after every sample's data, read by the interpolators.
inline constexpr std::uint32_t kGuardFront = 2;
inline constexpr std::uint32_t kGuardBack = 4;

struct Cell {
  std::uint8_t note = 0;  // 0 none, 1..96 C-0..B-7, 97 key-off
  std::uint8_t instrument = 0;
  std::uint8_t volume = 0;  // volume column byte
  std::uint8_t effect = 0;
  std::uint8_t param = 0;
};

struct Pattern {
  std::uint32_t rows = 64;
  std::vector<Cell> cells;  // rows * channels, row-major; empty: every cell empty
};

struct Envelope {
  std::uint32_t count = 0;
  std::array<std::uint16_t, kMaxEnvelopePoints> x{};  // ticks, strictly increasing
  std::array<std::uint8_t, kMaxEnvelopePoints> y{};   // 0..64
  std::uint32_t sustain = 0, loopStart = 0, loopEnd = 0;
  bool enabled = false, sustainOn = false, loopOn = false;
};

enum class LoopType : std::uint8_t { None, Forward, PingPong };

struct Sample {
  std::string name;
  std::uint32_t length = 0;     // frames as in the file (after a short read: what is there)
  LoopType loop = LoopType::None;
  std::uint32_t loopStart = 0;  // frames
  std::uint32_t loopLength = 0;  // frames, as in the file
  std::uint8_t volume = 64;     // 0..64
  std::int8_t finetune = 0;
  std::uint8_t panning = 128;
  std::int8_t relativeNote = 0;
  bool sixteenBit = false;
  // Mixer view: frames [0, playEnd) with a forward loop [loopStart, playEnd) when looped
  // (a ping-pong loop appears here played forward then backward). pcm holds kGuardFront frames,
  // the frames, then kGuardBack frames that continue the loop (or silence).
  std::uint32_t playEnd = 0;
  std::vector<float> pcm;
  const float* frames() const { return pcm.data() + kGuardFront; }
};

struct Instrument {
  std::string name;
  std::array<std::uint8_t, 96> sampleForNote{};
  Envelope volumeEnvelope, panningEnvelope;
  std::uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
  std::uint16_t fadeout = 0;
  std::vector<Sample> samples;
};

struct Module {
  std::string name;
  std::string tracker;
  std::uint32_t songLength = 1;
  std::uint32_t restart = 0;
  std::uint32_t channels = 0;
  bool linearFrequencies = true;
  std::uint32_t speed = 6;
  std::uint32_t bpm = 125;
  std::array<std::uint8_t, 256> orders{};
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;  // instrument n is instruments[n - 1]
};

}  // namespace kit
