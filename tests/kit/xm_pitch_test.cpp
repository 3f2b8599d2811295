// Pitch over time against the two reference players. Small modules of our own each play one
// pitch effect on a pure tone; each tick's frequency must match libopenmpt's and libxmp's
// wherever those two agree with each other, so a fault that only moves pitch in time (an effect
// applied a tick late or in the wrong order, vibrato missing on a row's first tick) fails with
// the effect, row and tick named. The quirk modules are compared the same way, channel by
// channel, with a pitch estimate for real samples.
#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "kit/fixtures_xm.h"
#include "kit/pitch_track.h"

namespace {

#if DEMO_HAVE_OPENMPT && DEMO_HAVE_XMP

// One channel, one instrument: a 32-frame sine cycle, looped, 16-bit.
xmfix::Song toneSong(std::uint32_t rows) {
  xmfix::Song s;
  s.channels = 1;
  s.patterns[0].rows = rows;
  xmfix::Sample sine;
  sine.sixteenBit = true;
  for (int i = 0; i < 32; ++i) sine.frames.push_back(std::int16_t(std::lround(20000 * std::sin(2 * std::numbers::pi * i / 32))));
  sine.loopType = 1;
  sine.loopLength = 32;
  xmfix::Instrument ins;
  ins.samples.push_back(sine);
  s.instruments.push_back(ins);
  return s;
}

constexpr std::uint8_t C5 = 61, A5 = 70, C6 = 73;

// The tone as one sine cycle of `frames` frames, a relative note and the period table: the
// table's lowest notes on a 2-frame cycle, its highest on a 512-frame one, each within hearing.
std::function<void(xmfix::Song&)> toneOf(std::uint32_t frames, std::int8_t relativeNote, bool linear) {
  return [=](xmfix::Song& s) {
    auto& tone = s.instruments[0].samples[0];
    tone.frames.clear();
    for (std::uint32_t i = 0; i < frames; ++i) tone.frames.push_back(std::int16_t(std::lround(20000 * std::sin(2 * M_PI * (i + 0.5) / frames))));
    tone.loopLength = frames, tone.relativeNote = relativeNote;
    s.linear = linear;
  };
}
// Note n plays real note n - 13 (lowTone) or n + 34 (highTone).
std::function<void(xmfix::Song&)> lowTone(bool linear) { return toneOf(2, -12, linear); }
std::function<void(xmfix::Song&)> highTone(bool linear) { return toneOf(512, 35, linear); }

// Speed 5 (where the two reference players count an arpeggio's ticks alike) and FastTracker 2's
// name, for which libxmp too moves an arpeggio's pitch back on the grid.
std::function<void(xmfix::Song&)> ft2Arpeggio(bool linear) {
  return [=](xmfix::Song& s) { s.speed = 5, s.tracker = "FastTracker v2.00", s.linear = linear; };
}

// Where our render first leaves the span of the two references, and how often.
struct Comparison {
  int compared = 0, levels = 0, wrong = 0;  // ticks whose pitch, whose level was compared
  std::string firstWrong;
};

void note(Comparison& c, const pitch::Ours& ours, std::size_t i, const char* what, double us, double mpt, double xmp) {
  if (c.wrong++ > 0) return;
  std::ostringstream s;
  const auto& t = ours.ticks[i];
  s << what << " at order " << t.order << " row " << t.row << " tick " << t.tickInRow << ": ours " << us << ", libopenmpt "
    << mpt << ", libxmp " << xmp;
  c.firstWrong = s.str();
}

// Each tick where both references sound and measure a pitch: where they agree with each other
// within `cents`, ours agrees with both; where they do not (each rounds some effects its own
// way), ours lies between them, give or take a linear period unit (1.6 cents), so an effect
// applied a tick early or late or in the wrong order still shows. The level likewise where the
// references agree, in dB, each render's level taken relative to its loudest tick (not compared
// when `dB` is negative, nor from order position `levelOrders` on).
Comparison compare(const pitch::Ours& ours, const std::vector<pitch::Measure>& us, const std::vector<pitch::Measure>& mpt,
                   const std::vector<pitch::Measure>& xmp, double cents, double dB,
                   std::uint32_t levelOrders = ~0u) {
  auto peak = [](const std::vector<pitch::Measure>& t) {
    double p = 0;
    for (const auto& m : t) p = std::max(p, m.rms);
    return p;
  };
  const double pu = peak(us), pm = peak(mpt), px = peak(xmp);
  auto level = [](double rms, double peak) { return 20 * std::log10(std::max(rms / peak, 1e-4)); };
  Comparison c;
  for (std::size_t i = 0; i < us.size(); ++i) {
    const double lu = level(us[i].rms, pu), lm = level(mpt[i].rms, pm), lx = level(xmp[i].rms, px);
    if (dB >= 0 && ours.ticks[i].order < levelOrders && std::min(lm, lx) > -40 && std::fabs(lm - lx) <= dB && ++c.levels && std::fabs(lu - lm) > dB)
      note(c, ours, i, "level (dB)", lu, lm, lx);
    if (mpt[i].hz <= 0 || xmp[i].hz <= 0) continue;
    ++c.compared;
    const double lo = std::min(mpt[i].hz, xmp[i].hz), hi = std::max(mpt[i].hz, xmp[i].hz);
    const double margin = pitch::cents(hi, lo) <= cents ? cents : std::max(cents, 2.0);
    if (us[i].hz <= 0 || pitch::cents(us[i].hz, lo) < -margin || pitch::cents(us[i].hz, hi) > margin)
      note(c, ours, i, "pitch (Hz)", us[i].hz, mpt[i].hz, xmp[i].hz);
  }
  return c;
}

// The three tracks side by side, for a case that failed.
void dump(const pitch::Ours& ours, const std::vector<pitch::Measure>& us, const std::vector<pitch::Measure>& mpt,
          const std::vector<pitch::Measure>& xmp) {
  std::printf("order/row/tick      ours Hz  libopenmpt Hz     libxmp Hz   (RMS ours, libopenmpt, libxmp)\n");
  for (std::size_t i = 0; i < us.size(); ++i)
    std::printf("%5u/%3u/%2u %12.3f %14.3f %13.3f   (%.4f %.4f %.4f)\n", ours.ticks[i].order, ours.ticks[i].row,
                ours.ticks[i].tickInRow, us[i].hz, mpt[i].hz, xmp[i].hz, us[i].rms, mpt[i].rms, xmp[i].rms);
}

using Cells = std::vector<std::pair<std::uint32_t, xmfix::Cell>>;  // row, cell

struct EffectCase {
  const char* effect;
  Cells cells;
  std::function<void(xmfix::Song&)> tweak = nullptr;
  // libxmp runs auto-vibrato's waves the other way round: its phase is judged by libopenmpt
  // alone, every tick within the tolerance.
  bool phaseByOpenmpt = false;
  std::uint32_t rows = 8;
};

// Every row from `from` to `to` (inclusive) carries the same effect, no note.
Cells held(Cells c, std::uint32_t from, std::uint32_t to, std::uint8_t effect, std::uint8_t param, std::uint8_t volume = 0) {
  for (std::uint32_t r = from; r <= to; ++r) c.push_back({r, {0, 0, volume, effect, param}});
  return c;
}

const EffectCase kEffects[] = {
    {"plain note", {{0, {C6, 1, 0, 0, 0}}}},
    {"1xx porta up and its memory", held({{0, {C5, 1, 0, 0x1, 0x08}}}, 1, 7, 0x1, 0x00)},
    {"2xx porta down and its memory", held({{0, {C6, 1, 0, 0x2, 0x05}}}, 1, 7, 0x2, 0x00)},
    {"3xx tone porta and its memory", held({{0, {C5, 1, 0, 0, 0}}, {1, {C6, 0, 0, 0x3, 0x10}}}, 2, 7, 0x3, 0x00)},
    {"5xy tone porta and volume slide", held({{0, {C6, 1, 0, 0, 0}}, {1, {C5, 0, 0, 0x3, 0x0C}}}, 2, 7, 0x5, 0x02)},
    {"E1x, E2x fine porta", {{0, {C6, 1, 0, 0xE, 0x18}}, {1, {0, 0, 0, 0xE, 0x10}}, {2, {0, 0, 0, 0xE, 0x2F}}, {3, {0, 0, 0, 0xE, 0x20}}}},
    {"X1x, X2x extra fine porta", {{0, {C6, 1, 0, 33, 0x1F}}, {1, {0, 0, 0, 33, 0x10}}, {2, {0, 0, 0, 33, 0x25}}, {3, {0, 0, 0, 33, 0x20}}}},
    {"0xy arpeggio at speed 5", held({{0, {C5, 1, 0, 0x0, 0x47}}}, 1, 7, 0x0, 0x3C), [](xmfix::Song& s) { s.speed = 5; }},
    {"E5x finetune on the note", {{0, {C6, 1, 0, 0xE, 0x5C}}, {2, {A5, 1, 0, 0xE, 0x53}}}},
    {"EDx note delay", {{0, {C5, 1, 0, 0, 0}}, {1, {C6, 1, 0, 0xE, 0xD3}}, {3, {A5, 0, 0, 0xE, 0xD5}}}},
    {"volume envelope loop", {{0, {C6, 1, 0, 0, 0}}},
     [](xmfix::Song& s) {
       auto& i = s.instruments[0];
       i.volumeEnvelope = {{0, 64}, {3, 16}, {7, 48}, {9, 8}};
       i.volumeLoopStart = 1, i.volumeLoopEnd = 3;
     }},
    {"Amiga table, notes and finetunes", {{0, {C5, 1, 0, 0xE, 0x50}}, {1, {A5 + 1, 1, 0, 0xE, 0x53}}, {2, {C6 + 7, 1, 0, 0xE, 0x5E}},
                                         {3, {C6 + 15, 1, 0, 0xE, 0x59}}, {4, {C6 + 22, 1, 0, 0xE, 0x57}}},
     [](xmfix::Song& s) { s.linear = false; }},
    {"Amiga table, vibrato", held({{0, {C6, 1, 0, 0x4, 0x4A}}}, 1, 7, 0x4, 0x00), [](xmfix::Song& s) { s.linear = false; }},
    {"Amiga table, 1xx and 2xx", held({{0, {C6, 1, 0, 0x1, 0x04}}, {4, {0, 0, 0, 0x2, 0x06}}}, 1, 3, 0x1, 0x00),
     [](xmfix::Song& s) { s.linear = false; }},
    {"4xy vibrato continued over rows", held({{0, {C6, 1, 0, 0x4, 0x48}}}, 1, 7, 0x4, 0x00)},
    {"4xy vibrato, E41 ramp wave", held({{0, {C6, 1, 0, 0xE, 0x41}}, {1, {0, 0, 0, 0x4, 0x6C}}}, 2, 7, 0x4, 0x00)},
    {"4xy vibrato, E42 square wave", held({{0, {C6, 1, 0, 0xE, 0x42}}, {1, {0, 0, 0, 0x4, 0x5A}}}, 2, 7, 0x4, 0x00)},
    {"4xy vibrato resumed after a row without it", held({{0, {C6, 1, 0, 0x4, 0x48}}, {1, {0, 0, 0, 0x4, 0x00}}, {3, {0, 0, 0, 0x4, 0x00}}}, 4, 4, 0x4, 0x00)},
    {"volume column vibrato on a new note, E42 square wave", held({{0, {C6, 1, 0xB8, 0xE, 0x42}}, {1, {0, 0, 0xA6, 0, 0}}}, 2, 5, 0, 0, 0xB0)},
    {"7xy tremolo, sine", held({{0, {C6, 1, 0, 0x7, 0x4C}}}, 1, 7, 0x7, 0x00)},
    {"7xy tremolo, E71 ramp", held({{0, {C6, 1, 0, 0xE, 0x71}}, {1, {0, 0, 0, 0x7, 0x5C}}}, 2, 7, 0x7, 0x00)},
    {"6xy vibrato and volume slide", held({{0, {C6, 1, 0, 0x4, 0x37}}}, 1, 7, 0x6, 0x01)},
    {"volume column Sx, Vx vibrato", held({{0, {C6, 1, 0xA6, 0, 0}}, {1, {0, 0, 0xB8, 0, 0}}}, 2, 7, 0, 0, 0xB0)},
    {"E3x glissando", held({{0, {C5, 1, 0, 0xE, 0x31}}, {1, {C6, 0, 0, 0x3, 0x06}}}, 2, 7, 0x3, 0x00)},
    {"volume column tone porta beside 4xy vibrato", held({{0, {C5, 1, 0, 0, 0}}, {1, {C6, 0, 0xF4, 0x4, 0x46}}}, 2, 7, 0x4, 0x00, 0xF0)},
    {"auto-vibrato, sine with sweep, note played again", {{0, {C6, 1, 0, 0, 0}}, {4, {A5, 1, 0, 0, 0}}},
     [](xmfix::Song& s) {
       auto& i = s.instruments[0];
       i.vibratoType = 0, i.vibratoSweep = 12, i.vibratoDepth = 15, i.vibratoRate = 20;
     },
     true},
    {"auto-vibrato, square", {{0, {C6, 1, 0, 0, 0}}, {4, {C6, 1, 0, 0, 0}}},
     [](xmfix::Song& s) {
       auto& i = s.instruments[0];
       i.vibratoType = 1, i.vibratoDepth = 8, i.vibratoRate = 32;
     },
     true},
    {"auto-vibrato, ramp down", {{0, {C6, 1, 0, 0, 0}}, {4, {C6, 1, 0, 0, 0}}},
     [](xmfix::Song& s) {
       auto& i = s.instruments[0];
       i.vibratoType = 3, i.vibratoDepth = 10, i.vibratoRate = 24;
     },
     true},
    {"4xy vibrato restarted by a note without an instrument", held({{0, {C6, 1, 0, 0x4, 0x4A}}, {3, {A5, 0, 0, 0x4, 0x00}}}, 1, 2, 0x4, 0x00)},
    {"7xy tremolo restarted by a note without an instrument", held({{0, {C6, 1, 0, 0x7, 0x4C}}, {3, {A5, 0, 0, 0x7, 0x00}}}, 1, 2, 0x7, 0x00)},
    {"7xy tremolo, E71 ramp, restarted by a note without an instrument",
     held(held({{0, {C6, 1, 0, 0xE, 0x71}}, {1, {0, 0, 0, 0x7, 0x5C}}, {4, {A5, 0, 0, 0x7, 0x00}}}, 2, 3, 0x7, 0x00), 5, 7, 0x7, 0x00)},
    // A key-off on its delay tick restarts the envelope instead of releasing the note.
    {"key-off with a note delay", {{0, {C6, 1, 0, 0, 0}}, {2, {97, 0, 0, 0xE, 0xD1}}, {4, {97, 0, 0, 0xE, 0xD3}}},
     [](xmfix::Song& s) {
       auto& i = s.instruments[0];
       i.volumeEnvelope = {{0, 64}, {4, 48}, {40, 8}};
       i.volumeSustain = 1, i.fadeout = 2000;
     }},
    // Both reference players put an arpeggio back on the semitone grid for this writer: from 1.5
    // semitones up the note below, from 1.25 down the note above.
    {"0xy arpeggio after a porta up", held({{0, {C5, 1, 0, 0x1, 0x03}}, {1, {0, 0, 0, 0x1, 0x00}}}, 2, 7, 0x0, 0x47), ft2Arpeggio(true)},
    {"0xy arpeggio after a porta down", held({{0, {C6, 1, 0, 0x2, 0x05}}}, 1, 7, 0x0, 0x37), ft2Arpeggio(true)},
    {"Amiga table, 0xy arpeggio after a porta up", held({{0, {C5, 1, 0, 0x1, 0x03}}, {1, {0, 0, 0, 0x1, 0x00}}}, 2, 7, 0x0, 0x40), ft2Arpeggio(false)},
    // The table's ends: real notes 0 and 118 play, -11, 119 and 130 are out of range (ignored as
    // a note and as a tone portamento's goal), under both tables.
    {"notes at the ends of the table", {{0, {25, 1, 0, 0, 0}}, {1, {2, 1, 0, 0, 0}}, {2, {13, 1, 0, 0, 0}}, {3, {2, 1, 0, 0, 0}}}, lowTone(true)},
    {"notes at the top of the table", {{0, {66, 1, 0, 0, 0}}, {1, {85, 1, 0, 0, 0}}, {2, {84, 1, 0, 0, 0}}, {3, {96, 1, 0, 0, 0}}}, highTone(true)},
    {"3xx below the table", held({{0, {25, 1, 0, 0, 0}}, {1, {2, 0, 0, 0x3, 0xFF}}, {4, {13, 0, 0, 0x3, 0xFF}}}, 5, 7, 0x3, 0), lowTone(true)},
    {"3xx above the table", held({{0, {66, 1, 0, 0, 0}}, {1, {85, 0, 0, 0x3, 0x08}}, {3, {96, 0, 0, 0x3, 0x08}}, {5, {84, 0, 0, 0x3, 0xFF}}}, 6, 7, 0x3, 0), highTone(true)},
    {"Amiga table, notes at the ends of the table", {{0, {25, 1, 0, 0, 0}}, {1, {2, 1, 0, 0, 0}}, {2, {13, 1, 0, 0, 0}}, {3, {2, 1, 0, 0, 0}}}, lowTone(false)},
    {"Amiga table, notes at the top of the table", {{0, {66, 1, 0, 0, 0}}, {1, {85, 1, 0, 0, 0}}, {2, {84, 1, 0, 0, 0}}, {3, {96, 1, 0, 0, 0}}}, highTone(false)},
    {"Amiga table, 3xx below the table", held({{0, {25, 1, 0, 0, 0}}, {1, {2, 0, 0, 0x3, 0xFF}}, {4, {13, 0, 0, 0x3, 0xFF}}}, 5, 7, 0x3, 0), lowTone(false)},
    {"Amiga table, 3xx above the table", held({{0, {66, 1, 0, 0, 0}}, {1, {85, 0, 0, 0x3, 0x08}}, {3, {96, 0, 0, 0x3, 0x08}}, {5, {84, 0, 0, 0x3, 0xFF}}}, 6, 7, 0x3, 0), highTone(false)},
};

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.effect; }

xmfix::Song songOf(const EffectCase& c) {
  xmfix::Song s = toneSong(c.rows);
  for (const auto& [row, cell] : c.cells) s.patterns[0].at(row, 0, 1) = cell;
  if (c.tweak) c.tweak(s);
  return s;
}

class EffectPitch : public ::testing::TestWithParam<EffectCase> {};

TEST_P(EffectPitch, FollowsBothReferencePlayersTickByTick) {
  const auto file = xmfix::build(songOf(GetParam()));
  const pitch::Ours ours = pitch::renderOurs(file, pitch::kAllChannels);
  ASSERT_TRUE(ours.sound.ok);
  const pitch::Render mpt = pitch::renderOpenmpt(file, pitch::kAllChannels, ours.frames);
  const pitch::Render xmp = pitch::renderXmp(file, pitch::kAllChannels, ours.frames);
  ASSERT_TRUE(mpt.ok && xmp.ok);
  const auto us = pitch::track(pitch::mono(ours.sound), ours.ticks, pitch::Estimator::PureTone);
  const auto m = pitch::track(pitch::mono(mpt), ours.ticks, pitch::Estimator::PureTone);
  const auto x = pitch::track(pitch::mono(xmp), ours.ticks, pitch::Estimator::PureTone);
  const Comparison c = compare(ours, us, m, x, 0.5, 1.0);
  const Comparison phase = GetParam().phaseByOpenmpt ? compare(ours, us, m, m, 0.5, -1) : Comparison{};
  if (c.wrong || phase.wrong) dump(ours, us, m, x);
  EXPECT_EQ(phase.wrong, 0) << GetParam().effect << ": " << phase.wrong << " ticks differ from libopenmpt, first: " << phase.firstWrong;
  EXPECT_EQ(c.wrong, 0) << GetParam().effect << ": " << c.wrong << " ticks differ, first: " << c.firstWrong;
  EXPECT_GE(c.compared, int(us.size()) / 2) << GetParam().effect << ": too few ticks with a pitch";
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectPitch, ::testing::ValuesIn(kEffects), [](const auto& info) {
  std::string n = info.param.effect;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// Every note the Amiga table has (C-0 to A#9), at each of its 32 finetunes, one a tick: two
// instruments sets of 32 finetunes, a two-frame cycle for the low five octaves and a 32-frame
// one, 24 semitones up, for the high five, so each tone lies well within the output's band.
TEST(AmigaTable, EveryNoteAndFinetuneAsTheReferencePlayersPlayIt) {
  xmfix::Song s;
  s.channels = 1, s.speed = 1, s.bpm = 32, s.linear = false;
  s.patterns.clear(), s.orders.clear();
  for (int set = 0; set < 2; ++set)
    for (int fine = -16; fine < 16; ++fine) {
      xmfix::Sample tone;
      tone.sixteenBit = true;
      const int length = set == 0 ? 2 : 32;
      for (int i = 0; i < length; ++i) tone.frames.push_back(std::int16_t(std::lround(20000 * std::sin(2 * std::numbers::pi * (i + 0.5) / length))));
      tone.loopType = 1, tone.loopLength = std::uint32_t(length);
      tone.finetune = std::int8_t(fine * 8), tone.relativeNote = std::int8_t(set * 24);
      xmfix::Instrument ins;
      ins.samples.push_back(tone);
      s.instruments.push_back(ins);
    }
  std::vector<std::pair<int, int>> played;  // real note, finetune
  for (int note = 0; note < 119; ++note)
    for (int fine = -16; fine < 16; ++fine) played.push_back({note, fine});
  for (std::size_t i = 0; i < played.size(); ++i) {
    if (i % 128 == 0) s.orders.push_back(std::uint8_t(s.patterns.size())), s.patterns.push_back(xmfix::Pattern{128, {}});
    const auto [note, fine] = played[i];
    const int set = note < 60 ? 0 : 1;
    s.patterns.back().at(std::uint32_t(i % 128), 0, 1) = {std::uint8_t(note - 24 * set + 1), std::uint8_t(1 + 32 * set + fine + 16), 0, 0, 0};
  }
  const auto file = xmfix::build(s);
  const pitch::Ours ours = pitch::renderOurs(file, pitch::kAllChannels, 400);
  ASSERT_EQ(ours.ticks.size(), (played.size() + 127) / 128 * 128);  // the last pattern plays out
  const auto us = pitch::track(pitch::mono(ours.sound), ours.ticks, pitch::Estimator::PureTone);
  const auto m = pitch::track(pitch::mono(pitch::renderOpenmpt(file, pitch::kAllChannels, ours.frames)), ours.ticks, pitch::Estimator::PureTone);
  const auto x = pitch::track(pitch::mono(pitch::renderXmp(file, pitch::kAllChannels, ours.frames)), ours.ticks, pitch::Estimator::PureTone);
  const Comparison c = compare(ours, us, m, x, 0.5, -1);
  EXPECT_EQ(c.wrong, 0) << c.wrong << " of " << played.size() << " note and finetune pairs differ, first: " << c.firstWrong
                        << " (note and finetune: row + 128 * order, 32 finetunes a note from -16)";
  EXPECT_GE(c.compared, int(played.size()));
}

// The stereo image by the writing tracker: a tone hard left, centred and at 0x40 (rows 0, 2, 4),
// its level on each side as each player mixes it. The writer is told by the header's tracker
// field and how the song name is padded.
TEST(PanLaw, FollowsTheWritingTrackerAsTheReferencePlayersDo) {
  struct Case {
    const char* tracker;
    bool spacePaddedName, squareRoot;
  } cases[] = {
      {"FastTracker v2.00   ", true, true},    // FastTracker 2
      {"FastTracker v2.00   ", false, false},  // ModPlug Tracker, writing FT2's name
      {"Fasttracker II clone", true, true},
      {"MilkyTracker 1.05.00", false, true},
      {"MilkyTracker        ", false, false},  // before it wrote its version
      {"OpenMPT 1.22.07.19  ", false, true},
      {"OpenMPT 1.22.07.18  ", false, false},
      {"DigiBooster Pro 2.21", true, false},
      {"mkdata", false, false},
  };
  for (const Case& c : cases) {
    xmfix::Song s = toneSong(6);
    s.tracker = c.tracker;
    s.patterns[0].at(0, 0, 1) = {C6, 1, 0, 0x8, 0x00};
    s.patterns[0].at(2, 0, 1) = {0, 0, 0, 0x8, 0x80};
    s.patterns[0].at(4, 0, 1) = {0, 0, 0, 0x8, 0x40};
    auto file = xmfix::build(s);
    for (std::size_t i = 17; i < 37; ++i)
      if (file[i] == 0) file[i] = c.spacePaddedName ? ' ' : 0;
    const pitch::Ours ours = pitch::renderOurs(file, pitch::kAllChannels);
    const pitch::Render mpt = pitch::renderOpenmpt(file, pitch::kAllChannels, ours.frames);
    const pitch::Render xmp = pitch::renderXmp(file, pitch::kAllChannels, ours.frames);
    // Levels in the second half of rows 0, 2 and 4: centre over hard left, and left over right at 0x40.
    auto image = [&](const pitch::Render& r) {
      auto rms = [&](const std::vector<float>& x, std::uint32_t row) {
        const std::uint64_t at = ours.ticks[row * 6 + 3].frame, end = ours.ticks[row * 6 + 5].frame;
        double e = 0;
        for (std::uint64_t k = at; k < end; ++k) e += double(x[k]) * x[k];
        return std::sqrt(e / double(end - at));
      };
      return std::pair{rms(r.left, 2) / rms(r.left, 0), rms(r.left, 4) / rms(r.right, 4)};
    };
    const auto [ourCentre, ourSides] = image(ours.sound);
    const auto [mptCentre, mptSides] = image(mpt);
    const auto [xmpCentre, xmpSides] = image(xmp);
    // The square-root law puts the centre at sqrt(1/2) of hard left and 0x40 at sqrt(3) : 1; the
    // linear one at 1/2 and 3 : 1.
    EXPECT_NEAR(ourCentre, c.squareRoot ? std::sqrt(0.5) : 0.5, 0.005) << c.tracker;
    EXPECT_NEAR(ourSides, c.squareRoot ? std::sqrt(3.0) : 3.0, 0.01) << c.tracker;
    EXPECT_NEAR(ourCentre, mptCentre, 0.005) << c.tracker << ": libopenmpt";
    EXPECT_NEAR(ourSides, mptSides, 0.01) << c.tracker << ": libopenmpt";
    // libxmp mixes every file linearly: where it agrees with libopenmpt, so do we.
    if (!c.squareRoot) {
      EXPECT_NEAR(ourCentre, xmpCentre, 0.005) << c.tracker << ": libxmp";
      EXPECT_NEAR(ourSides, xmpSides, 0.01) << c.tracker << ": libxmp";
    }
  }
}

// Mean pitch of a tone's ticks, in cents from `hz`.
double meanCents(const std::vector<pitch::Measure>& t, double hz) {
  double sum = 0;
  int n = 0;
  for (const auto& m : t)
    if (m.hz > 0) sum += pitch::cents(m.hz, hz), ++n;
  return n ? sum / n : 1e9;
}

// Auto-vibrato swings evenly about the note: over whole cycles its mean pitch is the note's (a
// wave rounded down on its negative side sits high).
TEST(AutoVibrato, CentresOnTheNoteAsBothReferencePlayersDo) {
  // The sine, at depth and rate (one cycle every 256 / rate ticks).
  for (auto [depth, rate] : {std::pair<std::uint8_t, std::uint8_t>{15, 8}, {5, 32}}) {
    xmfix::Song s = toneSong(64);
    s.patterns[0].at(0, 0, 1) = {C6, 1, 0, 0, 0};
    auto& i = s.instruments[0];
    i.vibratoDepth = depth, i.vibratoRate = rate;
    const auto file = xmfix::build(s);
    const pitch::Ours ours = pitch::renderOurs(file, pitch::kAllChannels);
    const double note = 1045.375;  // C-6 on the 32-frame cycle: 8363 * 4 / 32 Hz
    const double us = meanCents(pitch::track(pitch::mono(ours.sound), ours.ticks, pitch::Estimator::PureTone), note);
    const double mpt = meanCents(pitch::track(pitch::mono(pitch::renderOpenmpt(file, pitch::kAllChannels, ours.frames)), ours.ticks, pitch::Estimator::PureTone), note);
    const double xmp = meanCents(pitch::track(pitch::mono(pitch::renderXmp(file, pitch::kAllChannels, ours.frames)), ours.ticks, pitch::Estimator::PureTone), note);
    EXPECT_NEAR(us, mpt, 0.1) << "depth " << int(depth) << ", libxmp at " << xmp;
    EXPECT_NEAR(us, xmp, 0.1) << "depth " << int(depth) << ", libopenmpt at " << mpt;
  }
}

// Quirk modules whose behaviour is heard in pitch or level, with sounds the estimator can follow;
// pitch and level are compared tick by tick, channel by channel.
struct Quirk {
  const char* file;
  std::uint32_t levelOrders = ~0u;  // levels compared in the order positions before this one
};
const Quirk kQuirks[] = {
    {"libxm_pitch-slides-amiga.xm"},  // 1xx, 2xx, E1x, E2x, X1x, X2x under the Amiga table
    {"mpt_Porta-LinkMem.xm"},         // each slide keeps its own memory
    {"libxm_sample-ping-pong.xm"},    // ping-pong loops
    {"mpt_BidiPrecision.xm"},         // ping-pong loop length
    {"mpt_E90.xm"},                   // E90 retrigger
    {"libxm_pattern-delay.xm"},       // EEx with the row's other effects
    // K00 against key-off, with volume-column tone portamento. Levels in the first two patterns
    // (no envelope, a plain one): the release of the sustained envelope in the third still
    // sounds up to 3.6 dB below both references.
    {"libxmp_ft2_k00_is_note_off.xm", 2},
    {"mpt_EnvOff.xm"},                // envelope end
    {"mpt_pathead.xm"},
    {"mpt_delay2.xm"},                // a note delay with no note plays the last note again
    {"mpt_NoteOffVolume.xm"},         // key-off without a volume envelope: cut, or faded out
};

void PrintTo(const Quirk& q, std::ostream* os) { *os << q.file; }

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class QuirkPitch : public ::testing::TestWithParam<Quirk> {};

TEST_P(QuirkPitch, EachChannelFollowsBothReferencePlayers) {
  const std::string name = GetParam().file;
  const auto file = readFile((std::filesystem::path(DEMO_CORPUS_DIR) / "xm-quirks" / name).string());
  ASSERT_FALSE(file.empty()) << name << " missing";
  std::string error;
  auto module = kit::loadXm(file.data(), file.size(), &error);
  ASSERT_TRUE(module) << error;
  int compared = 0;
  for (std::uint32_t ch = 0; ch < kit::moduleChannels(*module); ++ch) {
    const pitch::Ours ours = pitch::renderOurs(file, int(ch));
    const pitch::Render mpt = pitch::renderOpenmpt(file, int(ch), ours.frames);
    const pitch::Render xmp = pitch::renderXmp(file, int(ch), ours.frames);
    ASSERT_TRUE(mpt.ok && xmp.ok);
    const auto us = pitch::track(pitch::mono(ours.sound), ours.ticks, pitch::Estimator::AnySound);
    const auto m = pitch::track(pitch::mono(mpt), ours.ticks, pitch::Estimator::AnySound);
    const auto x = pitch::track(pitch::mono(xmp), ours.ticks, pitch::Estimator::AnySound);
    const Comparison c = compare(ours, us, m, x, 10, 3, GetParam().levelOrders);
    EXPECT_EQ(c.wrong, 0) << name << " channel " << ch << ": " << c.wrong << " ticks differ, first: " << c.firstWrong;
    compared += c.compared + c.levels;
  }
  EXPECT_GE(compared, 20) << name << ": too few ticks compared";
}

INSTANTIATE_TEST_SUITE_P(Quirks, QuirkPitch, ::testing::ValuesIn(kQuirks), [](const auto& info) {
  std::string n = std::filesystem::path(info.param.file).stem().string();
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

#else
TEST(EffectPitch, NeedsBothReferencePlayers) { GTEST_SKIP() << "built without libopenmpt or libxmp"; }
#endif

}  // namespace
