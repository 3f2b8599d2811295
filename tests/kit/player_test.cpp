// The replayer's timing, sync events, song position, looping and the mixer's output level.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numbers>
#include <cmath>
#include <cstdlib>
#include <new>

#include "kit/fixtures_xm.h"
#include "kit/format/xm.h"
#include "kit/replay/player.h"

// Counts heap allocations, to show that tick() and render() make none.
#include "support/counting_new.h"

namespace {

// Builds small XM songs in memory, loads them through the kit's loader and checks what a
// kit::Player makes of them tick by tick. A call to tick() moves the song on, delivers the syncs
// that fall due and returns how many frames the tick lasts; render() then produces those frames as
// interleaved stereo. Tests of timing and position call tick() alone and read order(), row() or
// the frame counts, while tests of sound render after each tick and measure the samples. Cells are
// written as note, instrument, volume column, effect and parameter, at a row and channel with the
// pattern's channel count given last.
constexpr std::uint32_t kRate = 44100;
constexpr std::uint8_t W = 32;  // the sync command

// The song goes through real file bytes rather than straight into a module, so what is played here
// is what the loader gives for such a file.
kit::ModulePtr moduleOf(const xmfix::Song& song) {
  auto bytes = xmfix::build(song);
  std::string error;
  auto m = kit::loadXm(bytes.data(), bytes.size(), &error);
  EXPECT_TRUE(m) << error;
  return m;
}

struct Seen {
  kit::SyncEvent event;
  std::uint64_t frame;  // frames played before the tick that delivered it
};

std::vector<Seen> playSyncs(kit::Player& p, std::uint32_t ticks) {
  std::vector<Seen> seen;
  std::uint64_t frame = 0;
  p.setSyncHandler([&](const kit::SyncEvent& e) { seen.push_back({e, frame}); });
  // The handler runs inside tick(), before its result is added, so an event records the frames of
  // the earlier ticks only: one on the very first tick gets frame 0.
  for (std::uint32_t i = 0; i < ticks; ++i) frame += p.tick();
  return seen;
}

TEST(Player, TickLengthIsWholeFramesOfTheTempo) {
  struct Case {
    // A tick is rate * 5 / (2 * BPM) frames, rounded down: 44100 Hz at 149 BPM gives 110250 / 149
    // = 739.9, so 739.
    std::uint32_t rate, bpm, frames;
  } cases[] = {{44100, 125, 882}, {44100, 149, 739}, {48000, 125, 960}, {22050, 32, 1722}, {48000, 255, 470}};
  for (const Case& c : cases) {
    xmfix::Song s = xmfix::squareSong(1);
    s.bpm = std::uint16_t(c.bpm);
    auto m = moduleOf(s);
    kit::Player p(*m, c.rate);
    EXPECT_EQ(p.tick(), c.frames) << c.rate << " Hz, " << c.bpm << " BPM";
    // The second tick is as long as the first, so the lost fraction is not carried over; with a
    // carry, the 149 BPM case would give 740 here.
    EXPECT_EQ(p.tick(), c.frames);
  }
}

TEST(Player, TempoAndSpeedSetOnARowCountFromItsFirstTick) {
  xmfix::Song s = xmfix::squareSong(2);
  s.patterns[0].at(1, 0, 2) = {0, 0, 0, 0xF, 0x02};  // speed 2
  s.patterns[0].at(1, 1, 2) = {0, 0, 0, 0xF, 250};   // BPM 250
  auto m = moduleOf(s);
  kit::Player p(*m, kRate);
  // Row 0 still has the song's six ticks at 125 BPM, since the F commands stand on row 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.tick(), 882u);
  EXPECT_EQ(p.tick(), 441u);  // row 1, tick 0
  EXPECT_EQ(p.row(), 1u);
  EXPECT_EQ(p.speed(), 2u);
  EXPECT_EQ(p.tempo(), 250u);
  // At speed 2 the first of these is row 1's last tick and the second starts row 2.
  p.tick();
  p.tick();
  EXPECT_EQ(p.row(), 2u);
}

TEST(Player, SyncEventsComeOnARowsFirstTickChannelByChannelAndOnEveryDelayRepeat) {
  xmfix::Song s = xmfix::squareSong(3, 2);
  s.speed = 3;
  s.patterns[0].at(0, 2, 3) = {49, 1, 0, W, 5};
  s.patterns[0].at(3, 1, 3) = {0, 0, 0, W, 7};
  // Written after channel 1's command but expected before it: the order of delivery is that of the
  // channels. The zero parameter on row 5 must give an event as well.
  s.patterns[0].at(3, 0, 3) = {0, 0, 0, W, 1};
  s.patterns[0].at(5, 0, 3) = {0, 0, 0, W, 0};
  s.patterns[0].at(5, 2, 3) = {0, 0, 0, 0xE, 0xE2};  // the row plays three times
  s.patterns[0].at(6, 1, 3) = {0, 0, 0, 0xB, 1};     // on to order 1
  s.patterns[1].at(0, 1, 3) = {0, 0, 0, W, 0x0C};
  auto m = moduleOf(s);
  kit::Player p(*m, kRate);
  const std::uint64_t tick = 882;
  // 36 ticks at speed 3 are twelve rows' worth: rows 0 to 6 of order 0 take nine, with row 5
  // counted three times, which puts order 1 at tick 27 and leaves three rows there.
  auto seen = playSyncs(p, 3 * 12);
  struct Expect {
    std::uint8_t value;
    std::uint32_t order, row, channel;
    std::uint64_t frame;
  } expect[] = {
      {5, 0, 0, 2, 0},
      {1, 0, 3, 0, 9 * tick},
      {7, 0, 3, 1, 9 * tick},
      {0, 0, 5, 0, 15 * tick},
      {0, 0, 5, 0, 18 * tick},
      {0, 0, 5, 0, 21 * tick},
      {12, 1, 0, 1, 27 * tick},
  };
  ASSERT_EQ(seen.size(), std::size(expect));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].event.value, expect[i].value) << i;
    EXPECT_EQ(seen[i].event.order, expect[i].order) << i;
    EXPECT_EQ(seen[i].event.row, expect[i].row) << i;
    EXPECT_EQ(seen[i].event.channel, expect[i].channel) << i;
    EXPECT_EQ(seen[i].frame, expect[i].frame) << i;
  }
}

TEST(Player, SetPositionTakesEffectAtTheNextRow) {
  xmfix::Song s = xmfix::squareSong(1, 3);
  s.patterns[2].at(0, 0, 1) = {0, 0, 0, W, 9};
  auto m = moduleOf(s);
  kit::Player p(*m, kRate);
  p.tick();
  p.tick();
  p.setPosition(2);
  EXPECT_EQ(p.order(), 0u);  // the row in play goes on
  // Two of row 0's six ticks are gone, so four more finish it and the fifth starts order 2. That
  // is why the sync comes after 4 * 882 frames.
  auto seen = playSyncs(p, 5);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].event.order, 2u);
  EXPECT_EQ(seen[0].event.row, 0u);
  EXPECT_EQ(seen[0].frame, 4u * 882);
  EXPECT_EQ(p.order(), 2u);

  kit::Player fresh(*m, kRate);  // before the first tick: start there
  fresh.setPosition(2);
  EXPECT_EQ(playSyncs(fresh, 1).size(), 1u);
}

TEST(Player, SongEndsOrLoopsToItsRestartPosition) {
  xmfix::Song s = xmfix::squareSong(1, 2);
  s.restart = 1;
  s.patterns[0].rows = 2;
  s.patterns[1].rows = 2;
  s.speed = 1;
  auto m = moduleOf(s);
  struct Case {
    bool loop;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
  } cases[] = {
      {false, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {true, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {1, 0}, {1, 1}, {1, 0}}},
  };
  for (const Case& c : cases) {
    kit::Player p(*m, kRate);
    p.setLooping(c.loop);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
    // One tick more than the expected rows, at one tick per row. Without looping, the fifth tick
    // is the one that reports the end; with looping, it yields an eighth row, which the resize
    // below drops.
    for (std::size_t i = 0; i < c.rows.size() + 1; ++i) {
      p.tick();
      if (p.ended()) break;
      rows.emplace_back(p.order(), p.row());
    }
    rows.resize(std::min(rows.size(), c.rows.size()));
    EXPECT_EQ(rows, c.rows) << "looping " << c.loop;
    EXPECT_EQ(p.ended(), !c.loop);
    // The count goes up when the song comes round, whether or not it plays on. The looping case
    // enters order 1 again at its fifth and seventh rows, hence 2.
    EXPECT_EQ(p.timesLooped(), c.loop ? 2u : 1u);
    if (!c.loop) {  // a song position set after the end plays on from there
      p.setPosition(1);
      p.tick();
      EXPECT_FALSE(p.ended());
      EXPECT_EQ(p.order(), 1u);
      EXPECT_EQ(p.row(), 0u);
    }
  }
}

// The song is seen to come round at every size the format allows, up to 256 order positions of
// 256-row patterns, also when pattern loops play rows more than once.
TEST(Player, SongEndIsSeenAtEverySize) {
  struct Case {
    std::uint32_t orders, rows;
    bool patternLoop;  // each pattern plays twice (E60 on its first row, E61 on its last)
    std::uint32_t rowsPerPass;
  } cases[] = {
      {1, 1, false, 1},
      {2, 64, false, 128},
      {256, 256, false, 65536},
      {256, 256, true, 131072},
  };
  for (const Case& c : cases) {
    xmfix::Song s = xmfix::squareSong(1, 1);
    s.speed = 1;
    s.patterns[0].rows = c.rows;
    if (c.patternLoop) {
      s.patterns[0].at(0, 0, 1) = {0, 0, 0, 0xE, 0x60};
      s.patterns[0].at(c.rows - 1, 0, 1) = {0, 0, 0, 0xE, 0x61};
    }
    s.orders.assign(c.orders, 0);
    auto m = moduleOf(s);
    kit::Player p(*m, kRate);
    p.setLooping(false);
    std::uint32_t rows = 0;
    // At speed 1 each tick is a row, and the tick that reports the end is not counted. The cap of
    // twice a pass stops the loop when the end is never seen, and the count then fails the check.
    for (p.tick(); !p.ended() && rows <= 2 * c.rowsPerPass; p.tick()) ++rows;
    EXPECT_EQ(rows, c.rowsPerPass) << c.orders << " x " << c.rows << (c.patternLoop ? " looped" : "");
  }
}

// Plays one note on a full-volume square wave and returns the rendered frames.
std::vector<float> playNote(std::uint32_t amplification, std::uint32_t ticks, std::uint8_t volume = 0) {
  xmfix::Song s = xmfix::squareSong(1);
  s.patterns[0].at(0, 0, 1) = {49, 1, volume, 0, 0};
  auto m = moduleOf(s);
  kit::Player p(*m, kRate);
  p.setAmplification(amplification);
  std::vector<float> out;
  for (std::uint32_t i = 0; i < ticks; ++i) {
    std::uint32_t n = p.tick();
    std::size_t at = out.size();
    out.resize(at + 2 * std::size_t(n));
    p.render(out.data() + at, n);
  }
  return out;
}

// `from` counts samples, not frames: callers pass 2 * 2000 to skip 2000 stereo frames and so
// measure after the volume ramp.
float peak(const std::vector<float>& v, std::size_t from = 0) {
  float m = 0;
  for (std::size_t i = from; i < v.size(); ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

TEST(Player, SilentBeforeTheFirstTickAndNoteStartsWithoutAClick) {
  xmfix::Song s = xmfix::squareSong(1);
  s.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
  auto m = moduleOf(s);
  kit::Player p(*m, kRate);
  // Filled with ones, so that the check fails if render() leaves the buffer untouched instead of
  // writing silence.
  std::vector<float> before(512, 1.0f);
  p.render(before.data(), 256);
  EXPECT_EQ(peak(before), 0.0f);

  auto out = playNote(100, 3);
  const float full = peak(out, 2 * 2000);
  ASSERT_GT(full, 0.05f);
  EXPECT_LT(std::fabs(out[0]), full * 0.05f);  // the volume ramps up from silence
  // Frame 20 lies well inside the first half-wave of about 84 frames, so a low level here comes
  // from the ramp and not from the wave crossing zero.
  EXPECT_LT(std::fabs(out[2 * 20]), full * 0.5f);
}

TEST(Player, AmplificationScalesTheOutputAndNothingWrapsAround) {
  const float at100 = peak(playNote(100, 4), 2 * 2000);
  const float at50 = peak(playNote(50, 4), 2 * 2000);
  EXPECT_NEAR(at50, at100 / 2, at100 * 0.01f);
  auto loud = playNote(5000, 4);
  EXPECT_LE(peak(loud), 1.0f);

  xmfix::Song s = xmfix::squareSong(1);
  s.patterns[0].at(0, 0, 1) = {49, 1, 0, 0, 0};
  auto m = moduleOf(s);
  kit::Player p(*m, kRate);
  p.setAmplification(5000);
  std::vector<std::int16_t> pcm;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t n = p.tick();
    std::size_t at = pcm.size();
    pcm.resize(at + 2 * std::size_t(n));
    p.render(pcm.data() + at, n);
  }
  // A square wave driven far past full scale stays at the rails: no sign flips inside a half-wave.
  std::size_t flips = 0;
  // Compares neighbouring samples of the left channel. A sum that wrapped, as 40000 would to
  // -25536 in 16 bits, would change sign in mid half-wave and add flips.
  for (std::size_t i = 2 * 2000; i + 2 < pcm.size(); i += 2)
    flips += (pcm[i] > 0) != (pcm[i + 2] > 0);
  // Four ticks are 3528 frames, so 1528 are looked at: 1528 * 524 / 44100 is 18 half-waves, and 2
  // more allow for the partial ones at the ends.
  const std::size_t halfWaves = (pcm.size() / 2 - 2000) * 2 * 262 / kRate + 2;  // C-4 ~ 262 Hz
  EXPECT_LE(flips, halfWaves);
  EXPECT_EQ(*std::max_element(pcm.begin(), pcm.end()), 32767);
}

TEST(Player, TheSyncCommandHasNoOtherEffect) {
  auto render = [](bool withSync) {
    xmfix::Song s = xmfix::squareSong(2);
    // The sync stands once beside a note with a volume and once, on row 2, alone in the channel
    // whose vibrato note is sounding. The outputs must match sample for sample.
    s.patterns[0].at(0, 0, 2) = {49, 1, 0x30, withSync ? W : std::uint8_t(0), withSync ? std::uint8_t(0x45) : std::uint8_t(0)};
    s.patterns[0].at(1, 1, 2) = {61, 1, 0, 0x4, 0x46};
    s.patterns[0].at(2, 1, 2) = {0, 0, 0, withSync ? W : std::uint8_t(0), withSync ? std::uint8_t(1) : std::uint8_t(0)};
    auto m = moduleOf(s);
    kit::Player p(*m, kRate);
    std::vector<float> out;
    for (int i = 0; i < 24; ++i) {
      std::uint32_t n = p.tick();
      std::size_t at = out.size();
      out.resize(at + 2 * std::size_t(n));
      p.render(out.data() + at, n);
    }
    return out;
  };
  EXPECT_EQ(render(true), render(false));
}

// Residual of the best-fitting sine at `hz` over `x`, relative to the signal: the distortion
// an interpolator adds to a pure tone.
double sineResidual(const std::vector<float>& x, double hz) {
  double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0, xx = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    double w = 2 * std::numbers::pi * hz * double(i) / kRate, s = std::sin(w), c = std::cos(w);
    ss += s * s, sc += s * c, cc += c * c, xs += x[i] * s, xc += x[i] * c, xx += double(x[i]) * x[i];
  }
  double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double fit = a * xs + b * xc;  // energy the sine explains
  // Rounding can make the fit slightly larger than the signal's energy, so the difference is held
  // at zero before the root.
  return std::sqrt(std::max(xx - fit, 0.0) / xx);
}

TEST(Player, BetterInterpolationsDistortAPureToneLess) {
  xmfix::Song s = xmfix::squareSong(1);
  auto& sine = s.instruments[0].samples[0];
  sine.frames.clear();
  sine.sixteenBit = true;
  for (int i = 0; i < 16; ++i) sine.frames.push_back(std::int16_t(std::lround(30000 * std::sin(2 * std::numbers::pi * i / 16))));
  sine.loopLength = 16;
  s.patterns[0].at(0, 0, 1) = {49 + 24, 1, 0, 0, 0};  // C-6: 33452 Hz through 16 frames, 2091 Hz
  auto m = moduleOf(s);
  double residual[3];
  for (int k = 0; k < 3; ++k) {
    // Relies on the enum's order: 0 is none, 1 linear and 2 cubic.
    kit::Player p(*m, kRate, static_cast<kit::Interpolation>(k));
    std::vector<float> out, mono;
    for (int i = 0; i < 6; ++i) {
      std::uint32_t n = p.tick();
      std::size_t at = out.size();
      out.resize(at + 2 * std::size_t(n));
      p.render(out.data() + at, n);
    }
    // Left channel only, from frame 2000 on, because the volume ramp would not fit a steady sine.
    for (std::size_t i = 2000; i < out.size() / 2; ++i) mono.push_back(out[2 * i]);
    residual[k] = sineResidual(mono, 8363.0 * 4 / 16);
  }
  EXPECT_GT(residual[0], 1.5 * residual[1]);  // none > linear
  EXPECT_GT(residual[1], 1.5 * residual[2]);  // linear > cubic
  EXPECT_LT(residual[2], 0.05);
}

TEST(Player, TickAndRenderAllocateNothing) {
  xmfix::Song s = xmfix::squareSong(4, 2);
  for (std::uint32_t r = 0; r < 64; r += 2) {
    for (std::uint32_t c = 0; c < 4; ++c) s.patterns[r % 4 ? 0 : 1].at(r, c, 4) = {std::uint8_t(40 + c + r % 12), 1, 0, 0x4, 0x37};
    s.patterns[0].at(r + 1, 0, 4) = {97, 0, 0, W, std::uint8_t(r)};
  }
  auto m = moduleOf(s);
  kit::Player p(*m, kRate, kit::Interpolation::Cubic);
  int syncs = 0;
  p.setSyncHandler([&](const kit::SyncEvent&) { ++syncs; });
  std::vector<float> f(2 * 4096);
  std::vector<std::int16_t> i16(2 * 4096);
  // Read after the module, the player, the handler and both buffers exist, so their own
  // allocations are not counted.
  const long before = testing_support::heapAllocations.load();
  for (int t = 0; t < 800; ++t) {
    // Keeps a tick within the buffers, which hold 4096 stereo frames. The ticks alternate between
    // the float and the 16-bit render(), so both are covered.
    std::uint32_t n = std::min<std::uint32_t>(p.tick(), 4096);
    if (t % 2) p.render(f.data(), n);
    else p.render(i16.data(), n);
  }
  EXPECT_EQ(testing_support::heapAllocations.load() - before, 0);
  // Shows that syncs were delivered during the counted stretch, so the handler's path is part of
  // the result.
  EXPECT_GT(syncs, 0);
}

}  // namespace
