#pragma once
// The in-memory form of an Extended Module, as the loader leaves it and the replayer reads it.
// Sample data is stored ready for the mixer, in the width the file gave it (8 or 16 bits a frame),
// with guard frames around it and ping-pong loops unrolled into forward loops, so the mixer only
// ever plays forward.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/format/xm.h"

namespace kit {

inline constexpr std::uint8_t kNoteOff = 97;

// The effect column's commands, numbered as the tracker shows them: 0-9, then A-Z as 10-35.
enum class Effect : std::uint8_t {
  Arpeggio = 0x0,             // 0xy
  PortaUp = 0x1,              // 1xx
  PortaDown = 0x2,            // 2xx
  TonePorta = 0x3,            // 3xx
  Vibrato = 0x4,              // 4xy
  TonePortaVolumeSlide = 0x5, // 5xy
  VibratoVolumeSlide = 0x6,   // 6xy
  Tremolo = 0x7,              // 7xy
  SetPanning = 0x8,           // 8xx
  SampleOffset = 0x9,         // 9xx
  VolumeSlide = 0xA,          // Axy
  PositionJump = 0xB,         // Bxx
  SetVolume = 0xC,            // Cxx
  PatternBreak = 0xD,         // Dxy
  Extended = 0xE,             // Exy, x one of ExtendedEffect
  SetSpeed = 0xF,             // Fxx: speed below 32, tempo from 32 on
  SetGlobalVolume = 16,       // Gxx
  GlobalVolumeSlide = 17,     // Hxy
  KeyOff = 20,                // Kxx
  SetEnvelopePosition = 21,   // Lxx
  PanningSlide = 25,          // Pxy
  MultiRetrig = 27,           // Rxy
  Tremor = 29,                // Txy
  Sync = 32,                  // Wxx: hands xx to the program
  ExtraFinePorta = 33,        // X1y up, X2y down
};

// The Exy commands, by x.
enum class ExtendedEffect : std::uint8_t {
  FinePortaUp = 0x1,
  FinePortaDown = 0x2,
  Glissando = 0x3,
  VibratoWave = 0x4,
  Finetune = 0x5,
  PatternLoop = 0x6,
  TremoloWave = 0x7,
  Retrigger = 0x9,
  FineVolumeUp = 0xA,
  FineVolumeDown = 0xB,
  NoteCut = 0xC,
  NoteDelay = 0xD,
  PatternDelay = 0xE,
};

// The volume column's commands, by its high nibble (0x10-0x50 set the volume itself).
enum class VolumeCommand : std::uint8_t {
  SlideDown = 0x6,
  SlideUp = 0x7,
  FineDown = 0x8,
  FineUp = 0x9,
  VibratoSpeed = 0xA,
  Vibrato = 0xB,
  SetPanning = 0xC,
  PanSlideLeft = 0xD,
  PanSlideRight = 0xE,
  TonePorta = 0xF,
};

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

  bool is(Effect e) const { return effect == static_cast<std::uint8_t>(e); }
  bool is(ExtendedEffect e) const { return is(Effect::Extended) && (param >> 4) == static_cast<std::uint8_t>(e); }
  bool is(VolumeCommand c) const { return (volume >> 4) == static_cast<std::uint8_t>(c); }
};

// A pattern as the file packs it (the loader has checked that it unpacks), so it takes no more
// memory than its bytes in the file; unpackPattern gives its cells.
struct Pattern {
  std::uint32_t rows = 64;
  std::vector<std::uint8_t> packed;  // empty: every cell empty
};

// Unpacks XM pattern data into rows * channels cells, row-major; cells the data does not reach
// are empty. False when the data ends inside a cell.
bool unpackPattern(const std::uint8_t* packed, std::size_t size, std::uint32_t rows, std::uint32_t channels,
                   std::vector<Cell>& cells);
inline bool unpackPattern(const Pattern& pattern, std::uint32_t channels, std::vector<Cell>& cells) {
  return unpackPattern(pattern.packed.data(), pattern.packed.size(), pattern.rows, channels, cells);
}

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
  // (a ping-pong loop appears here played forward then backward). pcm8 (8-bit samples) or pcm16
  // (16-bit ones; the other stays empty) holds kGuardFront frames, the frames, then kGuardBack
  // frames that continue the loop (or silence).
  std::uint32_t playEnd = 0;
  std::vector<std::int8_t> pcm8;
  std::vector<std::int16_t> pcm16;
  const std::int8_t* frames8() const { return pcm8.data() + kGuardFront; }
  const std::int16_t* frames16() const { return pcm16.data() + kGuardFront; }
  // Frame i (from -kGuardFront to playEnd + kGuardBack) as a level in [-1, 1).
  float level(std::int64_t i) const {
    return sixteenBit ? float(frames16()[i]) * (1.0f / 32768.0f) : float(frames8()[i]) * (1.0f / 128.0f);
  }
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
  // The pan law the writing tracker mixes with: FastTracker 2's square root (centre at -3 dB on
  // both sides), or the linear one of most other trackers (centre at -6 dB).
  bool squareRootPanLaw = true;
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
