// Per-channel work of the replayer: notes, instruments, the volume column, the effect column,
// envelopes, fadeout and auto-vibrato, and the result handed to the channel's voice.
#include <algorithm>
#include <array>
#include <iterator>
#include <numbers>
#include <cmath>

#include "kit/replay/player_state.h"

namespace kit {
namespace {

// Mix level: one voice at full volume, centred, peaks at this fraction of full scale.
constexpr float kVoiceLevel = 0.25f;
constexpr std::int32_t kMinPeriod = 1, kMaxPeriod = 32000;
constexpr std::int32_t kFadeoutFull = 32768;

// Periods. Linear: 64 units a semitone, 768 an octave, falling from 7680 (10 octaves) at note 0.
constexpr std::int32_t kLinearSemitone = 64;
constexpr double kLinearOctave = 12.0 * kLinearSemitone;
constexpr std::int32_t kLinearTop = 120 * kLinearSemitone;
// Real notes (note + the sample's relative note) run from C-0 to A#9: 0..118. A note outside
// plays nothing new, nor is it a tone portamento's goal, as in the reference players.
constexpr std::int32_t kRealNotes = 119;
bool playable(std::int32_t realNote) { return realNote >= 0 && realNote < kRealNotes; }
// Note 48 (C-4) plays a sample at its own rate: 8363 Hz, the NTSC Amiga clock 3,579,545 Hz / 428.
constexpr std::int32_t kMiddleNote = 48;
constexpr double kMiddleRate = 8363.0;
constexpr double kLinearMiddle = kLinearTop - kMiddleNote * kLinearSemitone;  // 4608
// Amiga-mode periods are four times the Amiga hardware's (finer slides): C-4 is 4 * 428 = 1712, and
// the frequency is inversely proportional to the period.
constexpr double kAmigaMiddle = 1712.0;
// A voice's step is frames per output frame in 32.32 fixed point.
constexpr double kStepOne = 4294967296.0;  // 2^32

// Half a sine wave, 32 steps, peak 255: the vibrato and tremolo shape.
constexpr std::uint8_t kHalfSine[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                        224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                        212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

// Oscillator value at position 0..63 for waveform 0 sine, 1 ramp, 2/3 square; -255..255: a
// magnitude from the position in its half, the sign from the half. The ramp's magnitude is
// (p & 31) * 8, turned over (255 minus it) while the vibrato oscillator is in its second half:
// vibrato so rises 0..248 then -255..-7; tremolo, which reads the vibrato's half too (as the
// tracker does), falls while vibrato stands in its first half.
std::int32_t oscillator(std::uint8_t wave, std::uint8_t position, std::uint8_t vibratoPosition) {
  const std::uint8_t p = position & 63;
  std::int32_t v;
  switch (wave & 3) {
    case 0: v = kHalfSine[p & 31]; break;
    case 1: v = (vibratoPosition & 63) < 32 ? (p & 31) * 8 : 255 - (p & 31) * 8; break;
    default: v = 255; break;
  }
  return p < 32 ? v : -v;
}

// Auto-vibrato shape at position 0..255, -64..64: 0 sine (falling first: the period drops, the
// pitch rises), 1 square (low period the first half), 2 ramp up and 3 ramp down (each from 0,
// half a step a position, wrapping from 63 to -64).
std::int32_t autoVibratoWave(std::uint8_t type, std::uint32_t position) {
  position &= 255;
  switch (type & 3) {
    case 0: return -std::int32_t(std::lround(64.0 * std::sin(position * (2.0 * std::numbers::pi / 256.0))));
    case 1: return position < 128 ? -64 : 64;
    case 2: return std::int32_t(((position >> 1) + 64) & 127) - 64;
    default: return std::int32_t((64 - (position >> 1)) & 127) - 64;
  }
}

// Amiga-mode periods come from the tracker's table, not a formula. Its lowest octave (C-0 at
// 16 * 1712 = 27392) is the Amiga's finetuned period table (C-1 = 856, eight finetunes a semitone)
// times 32, with the sixteenths between two of its entries their mean (the octave's very last,
// B finetune +15, repeats B +14); each octave up halves it, dropping the remainder. The Amiga
// table is 856 * 2^(-e/96) rounded, e eighths of a semitone above C-1, except ten entries one
// lower (as played by the reference players).
std::int32_t amigaPeriodEighths(std::int32_t e) {
  static constexpr std::int32_t kOneLower[] = {16, 32, 40, 41, 48, 56, 64, 72, 91, 92};
  const std::int32_t p = std::int32_t(std::lround(856.0 * std::exp2(-e / 96.0)));
  return std::find(std::begin(kOneLower), std::end(kOneLower), e) != std::end(kOneLower) ? p - 1 : p;
}

// The period of real note 0..119 with the finetune's top five bits (-16..15, sixteenths).
std::int32_t amigaPeriod(std::int32_t realNote, std::int32_t fine) {
  static const auto lowestOctave = [] {
    // j: sixteenths of a semitone above C-0, -16..191.
    std::array<std::int32_t, 12 * 16 + 16> t{};
    for (std::int32_t j = -16; j < 12 * 16; ++j)
      t[std::size_t(j + 16)] = j % 2 == 0 ? 32 * amigaPeriodEighths(j / 2)
                                          : 16 * (amigaPeriodEighths((j - 1) / 2) + amigaPeriodEighths((j + 1) / 2));
    t.back() = t[t.size() - 2];
    return t;
  }();
  const std::int32_t j = (realNote % 12) * 16 + fine;
  return lowestOctave[std::size_t(j + 16)] >> (realNote / 12);
}

std::int32_t clampVolume(std::int32_t v) { return std::clamp(v, 0, 64); }

// Vibrato's period offset at the channel's oscillator position: the wave times the depth, over
// 32 (depth 15 swings a sine by about 120 units, near two semitones of linear periods), rounded
// toward zero on both sides of the wave.
std::int32_t vibratoOffsetAt(const Channel& ch) {
  return oscillator(ch.vibratoWave, ch.vibratoPosition, ch.vibratoPosition) * ch.vibratoDepth / 32;
}

// Tremolo's volume change likewise: depth 15 swings the volume by up to 59 of its 64 steps.
std::int32_t tremoloOffsetAt(const Channel& ch) {
  return oscillator(ch.tremoloWave, ch.tremoloPosition, ch.vibratoPosition) * ch.tremoloDepth / 64;
}

bool hasTonePorta(const Cell& c) {
  return c.is(Effect::TonePorta) || c.is(Effect::TonePortaVolumeSlide) || c.is(VolumeCommand::TonePorta);
}

bool hasVibrato(const Cell& c) {
  return c.is(Effect::Vibrato) || c.is(Effect::VibratoVolumeSlide) || c.is(VolumeCommand::Vibrato);
}

// Envelope value (0..64) at `tick`: linear between points, the last value after the end.
std::int32_t envelopeValue(const Envelope& env, std::uint32_t tick) {
  std::uint32_t i = 0;
  while (i + 1 < env.count && env.x[i + 1] <= tick) ++i;
  if (i + 1 >= env.count || tick <= env.x[i]) return env.y[i];
  std::int32_t dx = env.x[i + 1] - env.x[i];
  std::int32_t dy = std::int32_t(env.y[i + 1]) - env.y[i];
  return env.y[i] + dy * std::int32_t(tick - env.x[i]) / dx;
}

// Moves an envelope on by one tick: it holds at the sustain point until key-off and jumps
// from the loop end back to the loop start.
void advanceEnvelope(const Envelope& env, EnvelopeState& state, bool keyOff) {
  if (env.sustainOn && !keyOff && state.tick == env.x[env.sustain]) return;
  ++state.tick;
  if (env.loopOn && state.tick == env.x[env.loopEnd]) state.tick = env.x[env.loopStart];
}

}  // namespace

std::int32_t Player::Impl::notePeriod(std::int32_t realNote, std::int32_t finetune) const {
  realNote = std::clamp(realNote, 0, kRealNotes - 1);  // the callers check; the table is never left
  // Only the top five bits of the finetune count, as in the tracker.
  std::int32_t fine = finetune >> 3;
  // Sixteen finetune steps a semitone: 4 linear units each.
  if (module.linearFrequencies) return kLinearTop - realNote * kLinearSemitone - fine * (kLinearSemitone / 16);
  return amigaPeriod(realNote, fine);
}

// The real note, at the channel's finetune, whose period is nearest the channel's; halfway
// between two, the lower note (glissando and arpeggio put the pitch back on this grid).
std::int32_t Player::Impl::nearestNote(const Channel& ch) const {
  // Periods fall as notes rise: the first note at or above the period's pitch, then the note
  // below it when that one is nearer or as near.
  std::int32_t lo = 0, hi = kRealNotes - 1;
  while (lo < hi) {
    const std::int32_t mid = (lo + hi) / 2;
    if (notePeriod(mid, ch.finetune) > ch.period) lo = mid + 1;
    else hi = mid;
  }
  if (lo > 0 && notePeriod(lo - 1, ch.finetune) - ch.period <= ch.period - notePeriod(lo, ch.finetune)) --lo;
  return lo;
}

std::int32_t Player::Impl::semitonePeriod(const Channel& ch) const { return notePeriod(nearestNote(ch), ch.finetune); }

std::int32_t Player::Impl::clampPeriod(std::int32_t period) const {
  return std::clamp(period, kMinPeriod, kMaxPeriod);
}

void Player::Impl::resetVolumes(Channel& ch) {
  if (!ch.sample) return;
  ch.volume = ch.sample->volume;
  ch.panning = ch.sample->panning;
}

// Vibrato and tremolo start their waves again with each note, an instrument number or not
// (unless the wave's +4 keeps the position).
void Player::Impl::restartOscillators(Channel& ch) {
  if (!(ch.vibratoWave & 4)) ch.vibratoPosition = 0;
  if (!(ch.tremoloWave & 4)) ch.tremoloPosition = 0;
}

void Player::Impl::restartEnvelopes(Channel& ch) {
  ch.keyOff = false;
  ch.fadeout = kFadeoutFull;
  ch.volumeEnvelope = {};
  ch.panningEnvelope = {};
  ch.autoVibratoPosition = 0;
  ch.autoVibratoAmplitude = 0;
  restartOscillators(ch);
  ch.tremorCount = 0;
  ch.tremorMuted = false;
  ch.retrigCount = 0;
}

void Player::Impl::keyOffNote(Channel& ch) {
  ch.keyOff = true;
  // Without a volume envelope a key-off silences the note at once.
  if (!ch.instrument || !ch.instrument->volumeEnvelope.enabled) ch.volume = 0;
}

// A new note takes the channel's voice: the note sounding there moves to the fade voice and ramps
// out over the ramp time, so the cut does not click.
void Player::Impl::handOverToFade(Channel& ch) {
  if (ch.voice.audible()) {
    ch.fade = ch.voice;
    ch.fade.stopWhenSilent = true;
    ch.fade.setGains(0, 0, rampFrames);
  }
  ch.voice = Voice{};
}

// Starts the sample the current instrument maps to `note` (1..96), from the sample offset.
void Player::Impl::startNote(Channel& ch, std::uint8_t note) {
  ch.lastNote = note;
  const Instrument* ins = ch.instrumentNumber >= 1 && ch.instrumentNumber <= module.instruments.size()
                              ? &module.instruments[ch.instrumentNumber - 1]
                              : nullptr;
  const Sample* s = nullptr;
  if (ins) {
    std::uint8_t index = ins->sampleForNote[note - 1];
    if (index < ins->samples.size()) s = &ins->samples[index];
  }
  if (s) {
    std::int32_t realNote = std::int32_t(note) - 1 + s->relativeNote;
    if (!playable(realNote)) return;
  }
  ch.instrument = ins;
  ch.sample = s;
  handOverToFade(ch);
  if (!s) return;
  ch.relativeNote = s->relativeNote;
  ch.finetune = s->finetune;
  if (ch.cell.is(ExtendedEffect::Finetune)) ch.finetune = (ch.cell.param & 0xF) * 16 - 128;
  ch.period = ch.outPeriod = notePeriod(std::int32_t(note) - 1 + ch.relativeNote, ch.finetune);
  std::uint32_t start = 0;
  if (ch.cell.is(Effect::SampleOffset)) {
    if (ch.cell.param) ch.offset = ch.cell.param;
    start = std::uint32_t(ch.offset) * 256;
    if (start >= s->length) return;  // past the end: the note stays silent
  }
  ch.voice.sample = s;
  ch.voice.position = std::uint64_t(start) << 32;
}

// Plays the channel's last note again from the start, envelopes included.
void Player::Impl::retrigger(Channel& ch) {
  if (!ch.sample) return;
  handOverToFade(ch);
  ch.voice.sample = ch.sample;
  restartEnvelopes(ch);
}

// The note, instrument and volume-column part of a cell, on its first tick (or delay tick).
void Player::Impl::triggerCell(Channel& ch) {
  const Cell& c = ch.cell;
  const bool instrument = c.instrument >= 1 && c.instrument <= 128;
  if (instrument) ch.instrumentNumber = c.instrument;
  const bool porta = hasTonePorta(c);
  const bool keyOffEffect = c.is(Effect::KeyOff) && c.param == 0;
  if (porta) {
    if (c.is(VolumeCommand::TonePorta) && (c.volume & 0xF)) ch.portaSpeed = (c.volume & 0xF) * 64;
    if (c.is(Effect::TonePorta) && c.param) ch.portaSpeed = c.param * 4;
    if (c.note == kNoteOff) {
      keyOffNote(ch);
    } else if (c.note && ch.sample) {
      const std::int32_t goal = std::int32_t(c.note) - 1 + ch.relativeNote;
      if (playable(goal)) ch.targetPeriod = notePeriod(goal, ch.finetune);
    } else if (c.note && !ch.sample) {
      startNote(ch, c.note);  // nothing to slide from: play the note
    }
    if (instrument) {
      resetVolumes(ch);
      restartEnvelopes(ch);
    }
    if (keyOffEffect && c.note != kNoteOff) ch.keyOff = true;  // released (it fades), not silenced
  } else if (keyOffEffect || c.note == kNoteOff) {
    keyOffNote(ch);
    // On its delay tick a key-off note releases nothing: the envelopes start again, as in both
    // reference players (a note without a volume envelope is still silenced).
    if (ch.delayed) restartEnvelopes(ch);
    if (instrument) resetVolumes(ch);
  } else if (c.note == 0) {
    // A note delay with no note plays the channel's last note again, envelopes restarted.
    if (ch.delayed && ch.lastNote) {
      startNote(ch, ch.lastNote);
      restartEnvelopes(ch);
    }
    if (instrument) {
      resetVolumes(ch);
      restartEnvelopes(ch);
    }
  } else {
    startNote(ch, c.note);
    restartOscillators(ch);
    if (instrument) {
      resetVolumes(ch);
      restartEnvelopes(ch);
    }
  }

  const std::uint8_t v = c.volume, x = v & 0xF;
  if (v >= 0x10 && v <= 0x50) ch.volume = v - 0x10;  // set volume 0..64
  switch (static_cast<VolumeCommand>(v >> 4)) {
    case VolumeCommand::FineDown: ch.volume = clampVolume(ch.volume - x); break;
    case VolumeCommand::FineUp: ch.volume = clampVolume(ch.volume + x); break;
    case VolumeCommand::VibratoSpeed: ch.vibratoSpeed = x; break;
    case VolumeCommand::Vibrato: if (x) ch.vibratoDepth = x; break;
    case VolumeCommand::SetPanning: ch.panning = x * 16; break;
    default: break;
  }
}

void Player::Impl::rowStart(Channel& ch, const Cell& cell) {
  ch.cell = cell;
  ch.delayed = cell.is(ExtendedEffect::NoteDelay) && (cell.param & 0xF) != 0;
  if (!ch.delayed) triggerCell(ch);
  firstTickEffects(ch);
  ch.outVolume = ch.volume;
  // Vibrato and tremolo sound on a row's first tick too, at the oscillator's present position
  // (the next tick moves it on).
  ch.outPeriod = ch.period + (hasVibrato(cell) ? vibratoOffsetAt(ch) : 0);
  // A glissando goes on sounding the semitone it reached.
  if (ch.glissando && hasTonePorta(cell) && ch.targetPeriod) ch.outPeriod = semitonePeriod(ch);
  if (cell.is(Effect::Tremolo)) ch.outVolume = clampVolume(ch.volume + tremoloOffsetAt(ch));
  if (ch.tremorMuted && cell.is(Effect::Tremor)) ch.outVolume = 0;
}

// Axy, 5xy, 6xy and the volume column's slides: up by x, else down by y, a tick.
void Player::Impl::slideVolume(Channel& ch, std::uint8_t param) {
  if (param >> 4) ch.volume = clampVolume(ch.volume + (param >> 4));
  else ch.volume = clampVolume(ch.volume - (param & 0xF));
  ch.outVolume = ch.volume;
}

// 3xx, 5xy and the volume column's Fx: the period moves the porta speed a tick towards the
// target and stops there; with glissando the nearest semitone sounds.
void Player::Impl::tonePortamento(Channel& ch) {
  if (ch.targetPeriod == 0 || ch.portaSpeed == 0) return;
  if (ch.period < ch.targetPeriod) ch.period = std::min(ch.period + ch.portaSpeed, ch.targetPeriod);
  else if (ch.period > ch.targetPeriod) ch.period = std::max(ch.period - ch.portaSpeed, ch.targetPeriod);
  ch.outPeriod = ch.glissando ? semitonePeriod(ch) : ch.period;
}

// 4xy, 6xy and the volume column's Vx: the offset at the oscillator's position, which then moves
// on by the speed (64 positions a cycle).
void Player::Impl::vibrato(Channel& ch) {
  ch.outPeriod = ch.period + vibratoOffsetAt(ch);
  ch.vibratoPosition = std::uint8_t((ch.vibratoPosition + ch.vibratoSpeed) & 63);
}

void Player::Impl::slidePeriod(Channel& ch, std::int32_t by) {
  ch.period = ch.outPeriod = clampPeriod(ch.period + by);
}

// What each effect does on its row's first tick and on the ticks after, with the arithmetic's
// origin. A parameter of 0 reuses the effect's memory where the tracker keeps one. Periods: 64
// linear units a semitone (Amiga periods four times the hardware's, so one slide unit is as fine).
const std::array<Player::Impl::EffectSteps, 36>& Player::Impl::effectSteps() {
  static const auto table = [] {
    using E = Effect;
    std::array<EffectSteps, 36> t{};
    auto at = [&t](Effect e) -> EffectSteps& { return t[static_cast<std::size_t>(e)]; };
    // 0xy: the note, +x, +y semitones, counted from the row's end ((speed - tick) mod 3, as the
    // tracker counts); 64 linear units a semitone, an Amiga period times 2^(-s/12).
    // The note's own tick sounds the period as it is; the other two, the period a slide left
    // off the grid, are the nearest note's, plus x or y (0 included), at most the top note.
    at(E::Arpeggio).laterTicks = [](Impl& p, Channel& ch, const EffectArgs& a) {
      if (!a.param) return;
      const std::uint32_t phase = (p.speed + 3 * 16 - a.tick) % 3;
      if (phase == 0) return;
      const std::int32_t semis = phase == 1 ? a.hi : a.lo;
      ch.outPeriod = p.notePeriod(std::min(p.nearestNote(ch) + semis, kRealNotes - 1), ch.finetune);
    };
    // 1xx, 2xx: 4 * xx units a tick (a sixteenth of a semitone per step of xx).
    at(E::PortaUp) = {[](Impl&, Channel& ch, const EffectArgs& a) { if (a.param) ch.portaUp = a.param; },
                      [](Impl& p, Channel& ch, const EffectArgs&) { p.slidePeriod(ch, -4 * ch.portaUp); }};
    at(E::PortaDown) = {[](Impl&, Channel& ch, const EffectArgs& a) { if (a.param) ch.portaDown = a.param; },
                        [](Impl& p, Channel& ch, const EffectArgs&) { p.slidePeriod(ch, 4 * ch.portaDown); }};
    // 3xx: its speed (4 * xx a tick) and target are taken with the note (triggerCell).
    at(E::TonePorta).laterTicks = [](Impl& p, Channel& ch, const EffectArgs&) { p.tonePortamento(ch); };
    // 4xy: speed x positions a tick, depth y (offset = wave * y / 32).
    at(E::Vibrato) = {[](Impl&, Channel& ch, const EffectArgs& a) {
                        if (a.hi) ch.vibratoSpeed = a.hi;
                        if (a.lo) ch.vibratoDepth = a.lo;
                      },
                      [](Impl& p, Channel& ch, const EffectArgs&) { p.vibrato(ch); }};
    // Axy, and 5xy and 6xy: 3xx or 4xx going on with a volume slide (Axy's memory).
    constexpr EffectStep rememberSlide = [](Impl&, Channel& ch, const EffectArgs& a) {
      if (a.param) ch.volumeSlide = a.param;
    };
    at(E::VolumeSlide) = {rememberSlide, [](Impl& p, Channel& ch, const EffectArgs&) { p.slideVolume(ch, ch.volumeSlide); }};
    at(E::TonePortaVolumeSlide) = {rememberSlide, [](Impl& p, Channel& ch, const EffectArgs&) {
                                     p.tonePortamento(ch);
                                     p.slideVolume(ch, ch.volumeSlide);
                                   }};
    at(E::VibratoVolumeSlide) = {rememberSlide, [](Impl& p, Channel& ch, const EffectArgs&) {
                                   p.vibrato(ch);
                                   p.slideVolume(ch, ch.volumeSlide);
                                 }};
    // 7xy: speed x, depth y (change = wave * y / 64 volume steps).
    at(E::Tremolo) = {[](Impl&, Channel& ch, const EffectArgs& a) {
                        if (a.hi) ch.tremoloSpeed = a.hi;
                        if (a.lo) ch.tremoloDepth = a.lo;
                      },
                      [](Impl&, Channel& ch, const EffectArgs&) {
                        ch.outVolume = clampVolume(ch.volume + tremoloOffsetAt(ch));
                        ch.tremoloPosition = std::uint8_t((ch.tremoloPosition + ch.tremoloSpeed) & 63);
                      }};
    // 8xx: 0 left .. 255 right. (9xx, xx * 256 frames into the sample, is the note's start.)
    at(E::SetPanning).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) { ch.panning = a.param; };
    // Bxx: order position xx, row 0.
    at(E::PositionJump).firstTick = [](Impl& p, Channel&, const EffectArgs& a) {
      p.nextOrder = a.param;
      p.breakRow = 0;
      p.positionJump = true;
    };
    at(E::SetVolume).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) { ch.volume = clampVolume(a.param); };
    // Dxy: the next pattern from row 10 * x + y (written in decimal digits); past 63, row 0.
    at(E::PatternBreak).firstTick = [](Impl& p, Channel&, const EffectArgs& a) {
      const std::uint32_t target = a.hi * 10u + a.lo;
      p.breakRow = target > 63 ? 0 : target;
      p.positionJump = true;
    };
    // Exy: one of the extended effects, by x.
    at(E::Extended) = {[](Impl& p, Channel& ch, const EffectArgs& a) {
                         if (const EffectStep step = extendedSteps()[a.hi].firstTick) step(p, ch, a);
                       },
                       [](Impl& p, Channel& ch, const EffectArgs& a) {
                         if (const EffectStep step = extendedSteps()[a.hi].laterTicks) step(p, ch, a);
                       }};
    // Fxx: 1..31 ticks a row, from 32 the tempo in BPM; F00 is nothing.
    at(E::SetSpeed).firstTick = [](Impl& p, Channel&, const EffectArgs& a) {
      if (a.param == 0) return;
      if (a.param < 32) p.speed = a.param;
      else p.tempo = a.param;
    };
    at(E::SetGlobalVolume).firstTick = [](Impl& p, Channel&, const EffectArgs& a) { p.globalVolume = clampVolume(a.param); };
    // Hxy: the global volume up by x, else down by y, a tick.
    at(E::GlobalVolumeSlide) = {[](Impl&, Channel& ch, const EffectArgs& a) { if (a.param) ch.globalSlide = a.param; },
                                [](Impl& p, Channel& ch, const EffectArgs&) {
                                  const std::uint8_t g = ch.globalSlide;
                                  if (g >> 4) p.globalVolume = clampVolume(p.globalVolume + (g >> 4));
                                  else p.globalVolume = clampVolume(p.globalVolume - (g & 0xF));
                                }};
    // Kxx: key-off on tick xx (K00 with the note, in triggerCell).
    at(E::KeyOff).laterTicks = [](Impl& p, Channel& ch, const EffectArgs& a) {
      if (a.tick == a.param) p.keyOffNote(ch);
      ch.outVolume = ch.volume;
    };
    // Lxx: the envelope's tick; the panning envelope's only when the volume envelope sustains.
    at(E::SetEnvelopePosition).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) {
      ch.volumeEnvelope.tick = a.param;
      if (ch.instrument && ch.instrument->volumeEnvelope.sustainOn) ch.panningEnvelope.tick = a.param;
    };
    // Pxy: right by x, else left by y, a tick.
    at(E::PanningSlide) = {[](Impl&, Channel& ch, const EffectArgs& a) { if (a.param) ch.panSlide = a.param; },
                           [](Impl&, Channel& ch, const EffectArgs&) {
                             const std::uint8_t s = ch.panSlide;
                             if (s >> 4) ch.panning = std::min(ch.panning + (s >> 4), 255);
                             else ch.panning = std::max(ch.panning - (s & 0xF), 0);
                           }};
    // Rxy: every y ticks, volume changed by x (multiRetrig); with a note, the note is the trigger.
    at(E::MultiRetrig) = {[](Impl& p, Channel& ch, const EffectArgs& a) {
                            if (a.lo) ch.retrigInterval = a.lo;
                            if (a.hi) ch.retrigVolume = a.hi;
                            if (ch.cell.note == 0) p.multiRetrig(ch);
                          },
                          [](Impl& p, Channel& ch, const EffectArgs&) { p.multiRetrig(ch); }};
    // Txy: sounding x + 1 ticks, silent y + 1, over and over.
    at(E::Tremor) = {[](Impl&, Channel& ch, const EffectArgs& a) { if (a.param) ch.tremor = a.param; },
                     [](Impl&, Channel& ch, const EffectArgs&) {
                       const std::uint32_t on = (ch.tremor >> 4) + 1u, off = (ch.tremor & 0xF) + 1u;
                       ch.tremorMuted = ch.tremorCount >= on;
                       if (++ch.tremorCount >= on + off) ch.tremorCount = 0;
                       if (ch.tremorMuted) ch.outVolume = 0;
                     }};
    // X1y, X2y: once, y units (a quarter of E1y's step: 1/64 semitone).
    at(E::ExtraFinePorta).firstTick = [](Impl& p, Channel& ch, const EffectArgs& a) {
      if (a.hi == 1) {
        if (a.lo) ch.extraFineUp = a.lo;
        ch.period = p.clampPeriod(ch.period - ch.extraFineUp);
      } else if (a.hi == 2) {
        if (a.lo) ch.extraFineDown = a.lo;
        ch.period = p.clampPeriod(ch.period + ch.extraFineDown);
      }
      ch.outPeriod = ch.period;
    };
    return t;
  }();
  return table;
}

// The Exy effects, by x, as the table above.
const std::array<Player::Impl::EffectSteps, 16>& Player::Impl::extendedSteps() {
  static const auto table = [] {
    using X = ExtendedEffect;
    std::array<EffectSteps, 16> t{};
    auto at = [&t](ExtendedEffect e) -> EffectSteps& { return t[static_cast<std::size_t>(e)]; };
    // E1y, E2y: once, 4 * y units (y sixteenths of a semitone).
    at(X::FinePortaUp).firstTick = [](Impl& p, Channel& ch, const EffectArgs& a) {
      if (a.lo) ch.finePortaUp = a.lo;
      p.slidePeriod(ch, -4 * ch.finePortaUp);
    };
    at(X::FinePortaDown).firstTick = [](Impl& p, Channel& ch, const EffectArgs& a) {
      if (a.lo) ch.finePortaDown = a.lo;
      p.slidePeriod(ch, 4 * ch.finePortaDown);
    };
    at(X::Glissando).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) { ch.glissando = a.lo != 0; };
    // E4y, E7y: the wave (0 sine, 1 ramp, 2 square; +4 keeps the position at a new note).
    at(X::VibratoWave).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) { ch.vibratoWave = a.lo; };
    at(X::TremoloWave).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) { ch.tremoloWave = a.lo; };
    // (E5y, finetune (y * 16 - 128), is the note's.) E60 marks the loop start, E6y plays back to
    // it y more times.
    at(X::PatternLoop).firstTick = [](Impl& p, Channel& ch, const EffectArgs& a) {
      if (a.lo == 0) {
        ch.loopRow = std::uint8_t(p.row);
      } else if (ch.loopCount == 0 || --ch.loopCount > 0) {
        if (ch.loopCount == 0) ch.loopCount = a.lo;
        p.breakRow = ch.loopRow;
        p.loopJump = true;
      }
    };
    // E9y: the note again every y ticks; E90 without a note on the first tick.
    at(X::Retrigger) = {[](Impl& p, Channel& ch, const EffectArgs& a) {
                          if (a.lo == 0 && ch.cell.note == 0) p.retrigger(ch);
                        },
                        [](Impl& p, Channel& ch, const EffectArgs& a) {
                          if (a.lo && a.tick % a.lo == 0) p.retrigger(ch);
                        }};
    // EAy, EBy: once, y volume steps, each with its own memory.
    at(X::FineVolumeUp).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) {
      if (a.lo) ch.fineVolumeUp = a.lo;
      ch.volume = clampVolume(ch.volume + ch.fineVolumeUp);
    };
    at(X::FineVolumeDown).firstTick = [](Impl&, Channel& ch, const EffectArgs& a) {
      if (a.lo) ch.fineVolumeDown = a.lo;
      ch.volume = clampVolume(ch.volume - ch.fineVolumeDown);
    };
    // ECy: silent from tick y. (EDy, the note's delay, is the row's start.)
    at(X::NoteCut) = {[](Impl&, Channel& ch, const EffectArgs& a) { if (a.lo == 0) ch.volume = 0; },
                      [](Impl&, Channel& ch, const EffectArgs& a) {
                        if (a.tick == a.lo) ch.volume = ch.outVolume = 0;
                      }};
    // EEy: the row y more times (its repeats do not set it again).
    at(X::PatternDelay).firstTick = [](Impl& p, Channel&, const EffectArgs& a) {
      if (!p.repeating) p.delayRepeats = a.lo;
    };
    return t;
  }();
  return table;
}

const Player::Impl::EffectSteps* Player::Impl::stepsOf(const Cell& cell) {
  return cell.effect < effectSteps().size() ? &effectSteps()[cell.effect] : nullptr;
}

void Player::Impl::firstTickEffects(Channel& ch) {
  const std::uint8_t p = ch.cell.param;
  const EffectSteps* steps = stepsOf(ch.cell);
  if (steps && steps->firstTick) steps->firstTick(*this, ch, {p, std::uint8_t(p >> 4), std::uint8_t(p & 0xF), 0});
}

// Rxy: every y ticks the note plays again, its volume changed by x.
void Player::Impl::multiRetrig(Channel& ch) {
  if (ch.retrigInterval == 0) return;
  if (++ch.retrigCount < ch.retrigInterval) return;
  ch.retrigCount = 0;
  std::int32_t v = ch.volume;
  switch (ch.retrigVolume) {
    case 1: case 2: case 3: case 4: case 5: v -= 1 << (ch.retrigVolume - 1); break;
    case 6: v = v * 2 / 3; break;
    case 7: v /= 2; break;
    case 9: case 10: case 11: case 12: case 13: v += 1 << (ch.retrigVolume - 9); break;
    case 14: v = v * 3 / 2; break;
    case 15: v *= 2; break;
    default: break;
  }
  ch.volume = ch.outVolume = clampVolume(v);
  retrigger(ch);
}

// A tick after the row's first: the delayed note on its tick, the volume column, then the effect
// column (what it sets of the period or volume is what sounds).
void Player::Impl::laterTickEffects(Channel& ch) {
  const Cell& c = ch.cell;
  const std::uint32_t t = tickInRow;
  ch.outPeriod = ch.period;
  ch.outVolume = ch.volume;
  if (ch.delayed && t == (c.param & 0xFu)) {
    triggerCell(ch);
    ch.outPeriod = ch.period;
    ch.outVolume = ch.volume;
  }
  const std::uint8_t x = c.volume & 0xF;
  switch (static_cast<VolumeCommand>(c.volume >> 4)) {
    case VolumeCommand::SlideDown: ch.volume = ch.outVolume = clampVolume(ch.volume - x); break;
    case VolumeCommand::SlideUp: ch.volume = ch.outVolume = clampVolume(ch.volume + x); break;
    case VolumeCommand::Vibrato: vibrato(ch); break;
    case VolumeCommand::PanSlideLeft: ch.panning = std::max(ch.panning - x, 0); break;
    case VolumeCommand::PanSlideRight: ch.panning = std::min(ch.panning + x, 255); break;
    case VolumeCommand::TonePorta: tonePortamento(ch); break;
    default: break;
  }

  const std::uint8_t p = c.param;
  const EffectSteps* steps = stepsOf(c);
  if (steps && steps->laterTicks) steps->laterTicks(*this, ch, {p, std::uint8_t(p >> 4), std::uint8_t(p & 0xF), t});
}

void Player::Impl::updateVoice(Channel& ch) {
  Voice& v = ch.voice;
  const Instrument* ins = ch.instrument;
  std::int32_t envelopeVolume = 64, envelopePan = 32;
  std::int32_t period = ch.outPeriod;
  if (ins) {
    if (ins->volumeEnvelope.enabled) {
      envelopeVolume = envelopeValue(ins->volumeEnvelope, ch.volumeEnvelope.tick);
      advanceEnvelope(ins->volumeEnvelope, ch.volumeEnvelope, ch.keyOff);
    }
    // After key-off the note fades out, with or without an envelope (without one, key-off has
    // silenced it unless a volume command came with it).
    if (ch.keyOff) ch.fadeout = std::max(ch.fadeout - ins->fadeout, 0);
    if (ins->panningEnvelope.enabled) {
      envelopePan = envelopeValue(ins->panningEnvelope, ch.panningEnvelope.tick);
      advanceEnvelope(ins->panningEnvelope, ch.panningEnvelope, ch.keyOff);
    }
    if (ins->vibratoDepth) {
      // The amplitude counts in 1/256 of a depth unit. A sweep grows it by depth * 256 / sweep
      // every tick from the note's first (not after key-off) until it passes the depth.
      const std::uint32_t full = std::uint32_t(ins->vibratoDepth) << 8;
      if (!ins->vibratoSweep) {
        ch.autoVibratoAmplitude = full;
      } else if (!ch.keyOff && ch.autoVibratoAmplitude != full) {
        ch.autoVibratoAmplitude += full / ins->vibratoSweep;
        if ((ch.autoVibratoAmplitude >> 8) > ins->vibratoDepth) ch.autoVibratoAmplitude = full;
      }
      // The position moves before it is read: a note's first tick plays the wave at the rate.
      // Wave (-64..64) times amplitude over 64 * 256: depth 15 swings the period by 15 units.
      ch.autoVibratoPosition = (ch.autoVibratoPosition + ins->vibratoRate) & 255;
      period += autoVibratoWave(ins->vibratoType, ch.autoVibratoPosition) * std::int32_t(ch.autoVibratoAmplitude) / 16384;
    }
  }
  if (!v.sample) return;
  period = clampPeriod(period);
  double frequency = module.linearFrequencies ? kMiddleRate * std::exp2((kLinearMiddle - period) / kLinearOctave)
                                              : kMiddleRate * kAmigaMiddle / period;
  v.step = std::uint64_t(frequency / rate * kStepOne);

  float level = float(ch.outVolume) / 64.0f * float(envelopeVolume) / 64.0f *
                float(ch.fadeout) / float(kFadeoutFull) * float(globalVolume) / 64.0f * kVoiceLevel *
                amplification * (ch.muted ? 0.0f : 1.0f);
  std::int32_t pan = ch.panning + (envelopePan - 32) * (128 - std::abs(ch.panning - 128)) / 32;
  pan = std::clamp(pan, 0, 255);
  float left = float(256 - pan) / 256.0f, right = float(pan) / 256.0f;
  if (module.squareRootPanLaw) left = std::sqrt(left), right = std::sqrt(right);
  v.setGains(level * left, level * right, rampFrames);
}

}  // namespace kit
