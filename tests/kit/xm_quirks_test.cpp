// The quirk modules: each shows one behaviour of the tracker that defined the format. We check
// what each promises: rows visited and their timing, silence, left = right (the tracker's own
// output on one side), two patterns that must sound the same, and, where openmpt123 is
// installed, the loudness envelope against its render.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "kit/xm_test_util.h"
#include "support/corpus.h"

namespace fs = std::filesystem;

namespace {

// At tempo 125 a tick is 44100 * 5 / 250 = 882 frames with no remainder, which is why the row
// checks below can compare frame counts exactly. kRate / 100 gives envelope windows of 441 frames,
// or 10 ms.
constexpr std::uint32_t kRate = 44100;

std::string quirk(const std::string& name) { return corpus::file("xm-quirks/" + name); }

// Renders a module on first use and shares the result between the tests. A std::map never moves
// its elements, so a returned reference stays valid while later calls add more. A module that
// fails to load is reported once and then cached as an empty Render, so callers that index rows or
// look for silence first assert that something was played.
const xmtest::Render& rendered(const std::string& name) {
  static std::map<std::string, xmtest::Render> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    auto m = xmtest::load(quirk(name));
    EXPECT_TRUE(m) << name;
    // The 60 s cap bounds a module that never ends; the longest length expected below is 23.904 s.
    // Both sides are kept for the left/right comparison.
    xmtest::Render r = m ? xmtest::renderOnce(*m, kRate, 60, kit::Interpolation::Linear, true) : xmtest::Render{};
    it = cache.emplace(name, std::move(r)).first;
  }
  return it->second;
}

// Lists the first n visited rows as "order/row ", both counted from 0. The space after the last
// entry is part of the result, so expected strings must end with one too.
std::string rowList(const xmtest::Render& r, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < r.rows.size() && i < n; ++i)
    s += std::to_string(r.rows[i].order) + "/" + std::to_string(r.rows[i].row) + " ";
  return s;
}

// One pass as the reference player plays it (seconds at 44.1 kHz).
TEST(XmQuirks, SongLengthsFollowTheTracker) {
  const std::pair<const char*, double> cases[] = {
      {"libxm_pattern-delay.xm", 20.778},      {"libxm_pattern-loop-quirk.xm", 8.040},
      {"libxm_pitch-slides-amiga.xm", 2.344},  {"libxm_pos_jump.xm", 0.960},
      {"libxm_position-jump.xm", 8.640},       {"libxm_sample-ping-pong.xm", 2.422},
      {"libxmp_ft2_k00_is_note_off.xm", 23.904}, {"libxmp_pattern_jump_ft2_break.xm", 0.800},
      {"mpt_BidiPrecision.xm", 1.920},         {"mpt_DelayCombination.xm", 0.360},
      {"mpt_E90.xm", 3.720},                   {"mpt_EnvOff.xm", 0.937},
      {"mpt_FT2PanLaw.xm", 1.440},             {"mpt_FineVol-LinkMem.xm", 1.440},
      {"mpt_Finetune-Precision.xm", 1.440},    {"mpt_NoteOffVolume.xm", 2.400},
      {"mpt_OffsetRange.xm", 0.360},           {"mpt_PanSustainRelease.xm", 3.840},
      {"mpt_PatLoop-Break.xm", 6.720},         {"mpt_PatLoop-Infinite.xm", 0.720},
      {"mpt_PatLoop-Overflow.xm", 1.320},      {"mpt_PatLoop-Various.xm", 2.160},
      {"mpt_PatLoop-Weird.xm", 3.281},         {"mpt_PatternDelay-NoteDelay.xm", 7.968},
      {"mpt_PatternDelaysRetrig.xm", 1.312},   {"mpt_Porta-LinkMem.xm", 8.999},
      {"mpt_SetEnvPos.xm", 1.920},             {"mpt_delay2.xm", 0.960},
      {"mpt_pathead.xm", 1.920},
      // Without ModPlug's X6x fine pattern delay, which the tracker does not have.
      {"mpt_PatternDelays.xm", 2.040},
  };
  // 2 ms is 88 frames. At tempo 125 a tick lasts 20 ms, so one tick too many or too few already
  // fails.
  for (const auto& [name, seconds] : cases)
    EXPECT_NEAR(double(rendered(name).frames) / kRate, seconds, 0.002) << name;
}

TEST(XmQuirks, PatternLoopsVisitTheTrackersRows) {
  const std::pair<const char*, const char*> cases[] = {
      // "1 4 2", then "3 4 2" (rows counted from 1), until the loop state repeats.
      {"mpt_PatLoop-Weird.xm", "0/0 0/3 0/1 0/0 0/3 0/1 0/2 "},
      {"mpt_PatLoop-Infinite.xm", "0/0 0/1 0/2 0/1 0/2 0/3 "},
      // Bxx after Dxx on the same row: the break row goes back to 0.
      {"libxmp_pattern_jump_ft2_break.xm", "0/0 0/1 0/2 0/3 1/0 1/1 1/2 1/3 2/4 2/5 2/6 2/7 3/0 3/1 3/2 3/3 "},
  };
  // The limit of 40 is above the length of each expected list, so extra rows at the end fail as
  // well as wrong ones.
  for (const auto& [name, rows] : cases) EXPECT_EQ(rowList(rendered(name), 40), rows) << name;
  // A position jump keeps the loop start: the second pattern loops back to row 12.
  const auto& brk = rendered("mpt_PatLoop-Break.xm");
  ASSERT_GT(brk.rows.size(), 20u);
  EXPECT_EQ(brk.rows[20].order, 1u);
  EXPECT_EQ(brk.rows[20].row, 12u);
}

TEST(XmQuirks, OnlyTheRightmostPatternDelayCounts) {
  // Rows 0, 2, 4 of pattern 0 carry EE3 EE8 EE2 EE1, EE2 EE0 and EE0: 2, 1 and 1 row lengths.
  const auto& r = rendered("mpt_PatternDelays.xm");
  // Six ticks of 882 frames make a row of 5292. Row 0 ends in EE1 and lasts two of them, so row 1
  // must start at frame 10584; had EE8 counted, the wait would be nine.
  const std::uint64_t row = 6 * (kRate * 5 / (2 * 125));
  ASSERT_GE(r.rows.size(), 6u);
  EXPECT_EQ(r.rows[1].frame, 2 * row);
  EXPECT_EQ(r.rows[2].frame, 3 * row);
  EXPECT_EQ(r.rows[3].frame, 4 * row);
  EXPECT_EQ(r.rows[4].frame, 5 * row);
}

TEST(XmQuirks, ANoteBesideAnOutOfRangeNoteDelayNeverSounds) {
  const auto& r = rendered("mpt_DelayCombination.xm");
  // An empty render would also have a peak of zero, so make sure the song played at all.
  ASSERT_GT(r.frames, 0u);
  float peak = 0;
  for (float v : r.mono) peak = std::max(peak, std::fabs(v));
  EXPECT_EQ(peak, 0.0f);
}

TEST(XmQuirks, LeftSoundsLikeTheTrackersOwnRight) {
  const char* cases[] = {"mpt_PatternDelay-NoteDelay.xm", "mpt_PatLoop-Break.xm", "mpt_PatLoop-Various.xm",
                         "mpt_PatLoop-Overflow.xm",       "mpt_Porta-LinkMem.xm",  "mpt_delay2.xm",
                         "mpt_E90.xm",                    "mpt_BidiPrecision.xm"};
  for (const char* name : cases) {
    const auto& r = rendered(name);
    // Correlation ignores overall gain, so the two sides may differ in level but not in when they
    // get louder or softer. A silent side or an empty render scores 0 and fails.
    double c = xmtest::correlation(xmtest::rmsEnvelope(r.left, kRate / 100), xmtest::rmsEnvelope(r.right, kRate / 100));
    EXPECT_GE(c, 0.99) << name;
  }
}

TEST(XmQuirks, EffectAndWrittenOutPatternsSoundTheSame) {
  for (const char* name : {"libxm_pattern-delay.xm"}) {
    const auto& r = rendered(name);
    std::uint64_t start[2] = {0, 0}, end[2] = {0, 0};
    bool seen[2] = {false, false};
    for (std::size_t i = 0; i < r.rows.size(); ++i) {
      std::uint32_t o = r.rows[i].order;
      // Only orders 0 and 1 are compared, and the arrays have room for just those two.
      if (o > 1) continue;
      if (!seen[o]) start[o] = r.rows[i].frame, seen[o] = true;
      // Overwritten at each row, so it ends up as the end of the order's last row: the start of
      // whichever row follows, or the end of the song. This takes each order to be played in one
      // unbroken stretch.
      end[o] = i + 1 < r.rows.size() ? r.rows[i + 1].frame : r.frames;
    }
    ASSERT_TRUE(seen[0] && seen[1]) << name;
    EXPECT_NEAR(double(end[0] - start[0]), double(end[1] - start[1]), 0.001 * double(end[0] - start[0])) << name;
    // Each slice starts at its own pattern's first frame, so the 10 ms windows of both line up.
    std::vector<float> a(r.mono.begin() + std::ptrdiff_t(start[0]), r.mono.begin() + std::ptrdiff_t(end[0]));
    std::vector<float> b(r.mono.begin() + std::ptrdiff_t(start[1]), r.mono.begin() + std::ptrdiff_t(end[1]));
    EXPECT_GE(xmtest::correlation(xmtest::rmsEnvelope(a, kRate / 100), xmtest::rmsEnvelope(b, kRate / 100)), 0.97)
        << name;
  }
}

// One channel alone, both sides summed.
std::vector<float> solo(const std::string& name, std::uint32_t channel) {
  auto m = xmtest::load(quirk(name));
  if (!m) {
    // ASSERT macros need a function returning void, so the failure is added by hand and the caller
    // gets an empty vector.
    ADD_FAILURE() << name << " does not load";
    return {};
  }
  kit::Player p(*m, kRate);
  p.setLooping(false);
  // Mute before the first tick, so that no other channel leaks into the output.
  for (std::uint32_t c = 0; c < kit::moduleChannels(*m); ++c) p.setChannelMuted(c, c != channel);
  std::vector<float> out, buf;
  // There is no time limit here, unlike in renderOnce: the loop relies on the player ending once
  // looping is off. The tick that reports the end is not rendered.
  for (;;) {
    std::uint32_t n = p.tick();
    if (p.ended()) break;
    buf.resize(2 * std::size_t(n));
    p.render(buf.data(), n);
    // Summing the sides makes the result independent of hard panning: a channel fully left and one
    // fully right give the same signal.
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(buf[2 * i] + buf[2 * i + 1]);
  }
  return out;
}

TEST(XmQuirks, ChannelPairsPlayTheSamePitchOrTheSameSound) {
  // Amiga-table slides against the notes they should reach: the same pitch wherever both sound.
  auto a = solo("libxm_pitch-slides-amiga.xm", 0), b = solo("libxm_pitch-slides-amiga.xm", 1);
  const std::size_t window = kRate / 100;
  int both = 0, same = 0;
  long crossingsA = 0, crossingsB = 0;
  // A partial window at the end is dropped. If either channel is empty no window is counted, and
  // the check on `both` fails.
  for (std::size_t i = 0; i + window <= std::min(a.size(), b.size()); i += window) {
    double ea = 0, eb = 0;
    int za = 0, zb = 0;
    for (std::size_t k = i; k < i + window; ++k) {
      ea += a[k] * a[k], eb += b[k] * b[k];
      // Sign changes stand in for pitch: a 1000 Hz tone gives about 20 in 10 ms. The first sample
      // is skipped because its predecessor lies outside the window.
      if (k > i) za += (a[k] > 0) != (a[k - 1] > 0), zb += (b[k] > 0) != (b[k - 1] > 0);
    }
    // A mean square of 1e-6 is an RMS of 0.001; below that in either channel the crossings say
    // nothing about a note.
    if (ea / window < 1e-6 || eb / window < 1e-6) continue;
    ++both;
    // The same tone can gain or lose one crossing depending on where its phase meets the window's
    // edges.
    same += std::abs(za - zb) <= 1;
    crossingsA += za, crossingsB += zb;
  }
  EXPECT_GT(both, 50);
  // Integer division rounds down: with 60 shared windows, 58 must agree.
  EXPECT_GE(same, both * 97 / 100);
  EXPECT_NEAR(double(crossingsA), double(crossingsB), 0.02 * double(crossingsB));  // pitch within 2%

  // Ping-pong loops written two ways, panned to opposite sides.
  auto c = solo("libxm_sample-ping-pong.xm", 0), d = solo("libxm_sample-ping-pong.xm", 1);
  ASSERT_EQ(c.size(), d.size());
  double diff = 0, energy = 0;
  // The difference is measured against the signal's own energy, so the limit of 1e-6 means 60 dB
  // below it at any volume.
  for (std::size_t k = 0; k < c.size(); ++k) diff += (c[k] - d[k]) * (c[k] - d[k]), energy += c[k] * c[k];
  EXPECT_GT(energy, 0);
  EXPECT_LT(diff, 1e-6 * energy);
}

TEST(XmQuirks, LoudnessFollowsTheReferencePlayer) {
  if (std::system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "openmpt123 not installed";
  // Modules whose loudness changes enough for the envelope to say something.
  const char* cases[] = {"libxm_pattern-delay.xm",    "libxm_pattern-loop-quirk.xm", "libxm_pitch-slides-amiga.xm",
                         "libxm_pos_jump.xm",         "libxm_position-jump.xm",      "libxm_sample-ping-pong.xm",
                         "libxmp_pattern_jump_ft2_break.xm", "mpt_EnvOff.xm",        "mpt_FT2PanLaw.xm",
                         "mpt_FineVol-LinkMem.xm",    "mpt_Finetune-Precision.xm",   "mpt_OffsetRange.xm",
                         "mpt_PatLoop-Break.xm",      "mpt_PatLoop-Overflow.xm",     "mpt_PatLoop-Various.xm",
                         "mpt_PatLoop-Weird.xm",      "mpt_PatternDelay-NoteDelay.xm", "mpt_Porta-LinkMem.xm",
                         "mpt_pathead.xm"};
  for (const char* name : cases) {
    // An existing file of this name is reused without running the command, so a change to the
    // options needs a new suffix to take effect.
    const std::string wav = xmtest::cachedRender(fs::path(name).stem().string() + ".quirk2.wav", [&](const std::string& out) {
      // --no-float matters: readWav accepts 16-bit samples only.
      return "openmpt123 --batch --quiet --samplerate 44100 --channels 2 --no-float --filter 2 --force -o '" + out +
             "' '" + quirk(name) + "'";
    });
    ASSERT_FALSE(wav.empty()) << name;
    xmtest::Wav ref = xmtest::readWav(wav);
    ASSERT_TRUE(ref.ok) << name;
    // Each window length comes from its own signal's rate, so both envelopes step by 10 ms.
    double c = xmtest::correlation(xmtest::rmsEnvelope(rendered(name).mono, kRate / 100),
                                   xmtest::rmsEnvelope(ref.mono, ref.rate / 100));
    EXPECT_GE(c, 0.95) << name;
  }
}

}  // namespace
