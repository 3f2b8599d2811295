#pragma once
// The replayer's state: the song position and one record per channel. Shared by the row
// sequencer (player.cpp) and the per-channel note and effect handling (player_channel.cpp).
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "kit/format/module.h"
#include "kit/mix/mixer.h"
#include "kit/replay/player.h"

namespace kit {

struct EnvelopeState {
  std::uint32_t tick = 0;  // position on the envelope's time axis
};

struct Channel {
  Cell cell;                // the cell of the row being played
  bool delayed = false;     // cell waits for its note-delay tick
  bool muted = false;
  std::uint32_t instrumentNumber = 0;  // last instrument number given, 1..128
  std::uint8_t lastNote = 0;           // last note started, 1..96
  const Instrument* instrument = nullptr;  // instrument of the playing note
  const Sample* sample = nullptr;          // sample of the playing note
  std::int32_t period = 0;        // base period, moved by slides
  std::int32_t outPeriod = 0;     // period heard this tick
  std::int32_t targetPeriod = 0;  // tone portamento goal
  std::int32_t finetune = 0;
  std::int32_t relativeNote = 0;
  std::int32_t volume = 0;     // 0..64
  std::int32_t outVolume = 0;  // after tremolo and tremor
  std::int32_t panning = 128;  // 0..255
  bool keyOff = false;
  std::int32_t fadeout = 32768;
  EnvelopeState volumeEnvelope, panningEnvelope;
  std::uint32_t autoVibratoPosition = 0;   // 0..255
  std::uint32_t autoVibratoAmplitude = 0;  // depth in 1/256 units, grown by the sweep

  // Effect memories and oscillators.
  std::uint8_t portaUp = 0, portaDown = 0, finePortaUp = 0, finePortaDown = 0;
  std::uint8_t extraFineUp = 0, extraFineDown = 0;
  std::int32_t portaSpeed = 0;
  bool glissando = false;
  std::uint8_t vibratoSpeed = 0, vibratoDepth = 0, vibratoWave = 0, vibratoPosition = 0;
  std::uint8_t tremoloSpeed = 0, tremoloDepth = 0, tremoloWave = 0, tremoloPosition = 0;
  std::uint8_t volumeSlide = 0, fineVolumeUp = 0, fineVolumeDown = 0;
  std::uint8_t globalSlide = 0, panSlide = 0, offset = 0;
  std::uint8_t retrigVolume = 0, retrigInterval = 0, retrigCount = 0;
  std::uint8_t tremor = 0, tremorCount = 0;
  bool tremorMuted = false;
  std::uint8_t loopRow = 0, loopCount = 0;

  Voice voice;  // the playing note
  Voice fade;   // the previous note, ramping out
};

struct Player::Impl {
  const Module& module;
  std::uint32_t rate;
  Interpolation interpolation;
  // Frames over which every gain change (a note's start, the one it replaces fading out, each
  // tick's volume) is spread: 5 ms, long enough that a loud bass note cut or begun mid-wave
  // does not click.
  std::uint32_t rampFrames;
  std::vector<Channel> channels;
  std::function<void(const SyncEvent&)> syncHandler;

  // Song position.
  std::uint32_t order = 0, row = 0;
  std::uint32_t tickInRow = 0;   // 0 .. speed-1
  std::uint32_t speed, tempo;
  std::int32_t globalVolume = 64;
  std::uint32_t delayRepeats = 0;  // pattern delay: repeats still to play
  bool repeating = false;          // playing a repeat of the row
  bool started = false;
  bool rowFinished = false;        // the current row has played its last tick
  std::uint32_t nextOrder = 0, breakRow = 0;
  bool positionJump = false, loopJump = false;
  std::int32_t pendingPosition = -1;
  bool looping = true, ended = false;
  std::uint32_t timesLooped = 0;
  // Rows played in this pass, keyed by position and pattern-loop counters: a row met again in
  // the same loop state means the song has come round. Outside pattern loops one bit per
  // position; inside them a hash set by open addressing. Both allocated up front.
  std::vector<std::uint64_t> visitedRows;
  std::vector<std::uint64_t> visitedInLoops;
  std::uint32_t visitedInLoopsCount = 0;
  bool markVisited();  // false when this row in this state was played before
  void clearVisited();
  float amplification = 1.0f;

  Impl(const Module& m, std::uint32_t sampleRate, Interpolation interp);

  // Sequencer (player.cpp).
  std::uint32_t tick();
  std::uint32_t tickFrames() const;
  void beginRow();
  void advanceRow();
  std::uint32_t rowsIn(std::uint32_t orderPosition) const;
  const Cell* cellsOf(std::uint32_t orderPosition, std::uint32_t rowIndex) const;
  // The cells of the pattern playing, unpacked when the song comes to it.
  mutable std::vector<Cell> patternCells;
  mutable std::uint32_t unpackedPattern = ~0u;
  void mix(float* out, std::uint32_t frames);

  // Channels (player_channel.cpp).
  // An effect's work on its row's first tick and on the ticks after, from its parameter.
  struct EffectArgs {
    std::uint8_t param, hi, lo;  // xy, x, y
    std::uint32_t tick;          // tick of the row
  };
  using EffectStep = void (*)(Impl&, Channel&, const EffectArgs&);
  struct EffectSteps {
    EffectStep firstTick = nullptr, laterTicks = nullptr;
  };
  static const std::array<EffectSteps, 36>& effectSteps();    // by effect number
  static const std::array<EffectSteps, 16>& extendedSteps();  // Exy, by x
  static const EffectSteps* stepsOf(const Cell& cell);
  void slideVolume(Channel& ch, std::uint8_t param);
  void tonePortamento(Channel& ch);
  void vibrato(Channel& ch);
  void slidePeriod(Channel& ch, std::int32_t by);
  void handOverToFade(Channel& ch);
  void rowStart(Channel& ch, const Cell& cell);
  void triggerCell(Channel& ch);
  void firstTickEffects(Channel& ch);
  void laterTickEffects(Channel& ch);
  void updateVoice(Channel& ch);
  void startNote(Channel& ch, std::uint8_t note);
  void retrigger(Channel& ch);
  void multiRetrig(Channel& ch);
  void keyOffNote(Channel& ch);
  void resetVolumes(Channel& ch);
  void restartEnvelopes(Channel& ch);
  void restartOscillators(Channel& ch);
  std::int32_t notePeriod(std::int32_t realNote, std::int32_t finetune) const;
  std::int32_t clampPeriod(std::int32_t period) const;
  std::int32_t nearestNote(const Channel& ch) const;
  std::int32_t semitonePeriod(const Channel& ch) const;
};

}  // namespace kit
