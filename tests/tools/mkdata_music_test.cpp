// The generated module: our loader and openmpt123 accept it and agree on its length, it never
// clips, and its sync commands drive the show through every phase with room to spare, both for
// the full show and for the skip word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "kit/format/module.h"
#include "kit/format/xm.h"
#include "kit/replay/player.h"
#include "show_model_data.h"
#include "support/show_timeline.h"
#include "support/wav_samples.h"

namespace {

using mkdata_test::dataFile;
using show_timeline::SyncEvent;

bool haveXmrender() { return std::filesystem::exists(mkdata_test::kBuildDir + "/xmrender"); }

testing_support::ProgramResult xmrender(const std::string& wav, const std::vector<std::string>& extra) {
  std::vector<std::string> argv = {mkdata_test::kBuildDir + "/xmrender", dataFile("zemba.xm"), dataFile(wav),
                                   "--syncs", "--rate", "22050"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return testing_support::runProgram(argv);
}

// xmrender's lines (on standard error) once through the song (which also leaves render.wav), and from order 9.
const std::string& fullRun() {
  static const std::string out = xmrender("render.wav", {}).err;
  return out;
}
const std::string& skipRun() {
  static const std::string out = xmrender("from9.wav", {"--start", "9"}).err;
  return out;
}

int titleRed254() {
  const auto f = mkdata_test::readBytes(dataFile("design1.pcx"));
  return f.size() > 768 ? f[f.size() - 768 + 254 * 3] >> 2 : 63;
}

TEST(Music, OurLoaderTakesItWithEnoughChannelsAndInstruments) {
  ASSERT_FALSE(mkdata_test::generatedDir().empty()) << "mkdata failed";
  std::string error;
  const kit::ModulePtr m = kit::loadXmFile(dataFile("zemba.xm"), &error);
  ASSERT_TRUE(m) << error;
  EXPECT_GE(kit::moduleChannels(*m), 8u);
  EXPECT_GE(m->instruments.size(), 8u);
  EXPECT_GE(kit::moduleSongLength(*m), 10u);
}

TEST(Music, Openmpt123PlaysItToTheSameLength) {
  if (!haveXmrender() || !mkdata_test::haveProgram("openmpt123")) GTEST_SKIP() << "needs xmrender and openmpt123";
  double ours = NAN;
  show_timeline::parseSyncs(fullRun(), &ours);
  ASSERT_FALSE(std::isnan(ours)) << "xmrender printed no duration";
  const auto info = testing_support::runProgram({"/usr/bin/openmpt123", "--info", dataFile("zemba.xm")});
  const auto at = info.out.find("Duration...: ");
  ASSERT_NE(at, std::string::npos) << info.out << info.err;
  int minutes = 0;
  double seconds = 0;
  ASSERT_EQ(std::sscanf(info.out.c_str() + at + 13, "%d:%lf", &minutes, &seconds), 2);
  EXPECT_NEAR(ours, minutes * 60 + seconds, 0.1);
}

// Peak of a 16-bit PCM WAV file, as a fraction of full scale.
double wavPeak(const std::string& path) {
  int peak = -1;
  for (std::int16_t v : testing_support::wavSamples(path)) peak = std::max(peak, std::abs(int(v)));
  return peak < 0 ? NAN : peak / 32768.0;
}

TEST(Music, NeverClips) {
  if (haveXmrender()) {
    ASSERT_NE(fullRun().find("duration"), std::string::npos);
    const double peak = wavPeak(dataFile("render.wav"));
    EXPECT_LT(peak, 32767 / 32768.0) << "xmrender render clips";
    EXPECT_GT(peak, 0.2) << "far too quiet";
  }
  if (mkdata_test::haveProgram("openmpt123") && mkdata_test::haveProgram("sox")) {
    const std::string wav = dataFile("zemba.xm.wav");  // where --render puts it
    ASSERT_EQ(testing_support::runProgram({"/usr/bin/openmpt123", "--quiet", "--force", "--render", dataFile("zemba.xm")})
                  .status,
              0);
    const auto stat = testing_support::runProgram({"/usr/bin/sox", wav, "-n", "stat"});
    double maximum = NAN, minimum = NAN;
    const auto mx = stat.err.find("Maximum amplitude:"), mn = stat.err.find("Minimum amplitude:");
    ASSERT_NE(mx, std::string::npos) << stat.err;
    std::sscanf(stat.err.c_str() + mx + 18, "%lf", &maximum);
    std::sscanf(stat.err.c_str() + mn + 18, "%lf", &minimum);
    EXPECT_LT(std::max(maximum, -minimum), 0.99) << "openmpt123 render clips";
  }
}

TEST(Music, HasAStereoImage) {
  if (!haveXmrender()) GTEST_SKIP() << "needs build/xmrender";
  ASSERT_NE(fullRun().find("duration"), std::string::npos);
  const auto s = testing_support::wavSamples(dataFile("render.wav"));
  ASSERT_GT(s.size(), 22050u * 2 * 60);
  double ll = 0, rr = 0, lr = 0;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) ll += double(s[i]) * s[i], rr += double(s[i + 1]) * s[i + 1], lr += double(s[i]) * s[i + 1];
  EXPECT_LT(lr / std::sqrt(ll * rr), 0.92) << "left and right nearly the same: next to mono";
  EXPECT_NEAR(10 * std::log10(ll / rr), 0, 1.0) << "leans to one side";
}

// A note that starts on a channel still sounding cuts the old one and begins mid-wave; the gain
// ramps must hide both. The bass, loud and low, shows a click as a burst above 6 kHz at a row's
// start, standing out from what follows.
TEST(Music, BassNotesStartWithoutClicks) {
  std::string error;
  const kit::ModulePtr m = kit::loadXmFile(dataFile("zemba.xm"), &error);
  ASSERT_TRUE(m) << error;
  constexpr std::uint32_t kRate = 44100;
  kit::Player player(*m, kRate);
  for (std::uint32_t c = 0; c < kit::moduleChannels(*m); ++c) player.setChannelMuted(c, c != 3);
  // Two biquad high-passes at 6 kHz (Butterworth), on the left channel.
  struct HighPass {
    double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
    double operator()(double x) {
      const double y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2, z2 = b2 * x - a2 * y;
      return y;
    }
  };
  const double w = 2 * std::numbers::pi * 6000 / kRate, alpha = std::sin(w) / std::sqrt(2.0), a0 = 1 + alpha, c = std::cos(w);
  HighPass h1{(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0}, h2 = h1;
  std::vector<double> high;
  std::vector<std::size_t> rowStarts;
  std::uint32_t lastRow = ~0u;
  std::vector<float> buffer;
  while (high.size() < kRate * 90) {
    const std::uint32_t frames = player.tick();
    if (player.row() != lastRow) lastRow = player.row(), rowStarts.push_back(high.size());
    buffer.assign(2 * std::size_t(frames), 0.0f);
    player.render(buffer.data(), frames);
    for (std::uint32_t i = 0; i < frames; ++i) high.push_back(h2(h1(buffer[2 * i])));
  }
  int clicks = 0;
  for (std::size_t r : rowStarts) {
    if (r < 1000 || r + 1700 > high.size()) continue;
    auto peak = [&](std::size_t from, std::size_t to) {
      double p = 0;
      for (std::size_t i = from; i < to; ++i) p = std::max(p, std::fabs(high[i]));
      return p;
    };
    const double onset = peak(r, r + 200), around = std::max(peak(r - 1000, r - 50), peak(r + 700, r + 1700));
    if (onset > 2 * around && onset > std::pow(10.0, -70 / 20.0)) ++clicks;
  }
  EXPECT_EQ(clicks, 0) << "bass note starts that click above -70 dBFS";
}

// The greetings have music of their own, not the tunnel's again.
TEST(Music, GreetingsPlayTheirOwnSectionNotTheTunnels) {
  std::string error;
  const kit::ModulePtr m = kit::loadXmFile(dataFile("zemba.xm"), &error);
  ASSERT_TRUE(m) << error;
  const std::uint32_t channels = kit::moduleChannels(*m);
  for (int k = 0; k < 4; ++k) {
    std::vector<kit::Cell> greet, tunnel;
    ASSERT_TRUE(kit::unpackPattern(m->patterns[m->orders[10 + k]], channels, greet));
    ASSERT_TRUE(kit::unpackPattern(m->patterns[m->orders[7 + k % 2]], channels, tunnel));
    ASSERT_EQ(greet.size(), tunnel.size());
    long notes = 0, same = 0;
    for (std::size_t i = 0; i < greet.size(); ++i) {
      if (i % channels == 11 || !greet[i].note) continue;  // the sync channel has no notes
      ++notes;
      same += greet[i].note == tunnel[i].note && greet[i].instrument == tunnel[i].instrument;
    }
    ASSERT_GT(notes, 200);
    EXPECT_LT(double(same) / notes, 0.5) << "greetings part " << k << " repeats the tunnel";
  }
}

TEST(MusicDrivesTheShow, FullShowReachesEveryPhaseWithMargins) {
  if (!haveXmrender()) GTEST_SKIP() << "needs build/xmrender";
  double duration = NAN;
  const auto syncs = show_timeline::parseSyncs(fullRun(), &duration);
  ASSERT_GE(syncs.size(), 60u);
  const auto t = show_timeline::predict(syncs, titleRed254(), false);

  // Title: 1 after a short intro, 7 when the fade is long over.
  ASSERT_FALSE(std::isnan(t.titleFade));
  EXPECT_GE(t.titleFade, 1.0);
  EXPECT_LE(t.titleFade, 10.0);
  ASSERT_FALSE(std::isnan(t.cloud));
  EXPECT_GE(t.cloud - t.titleFade, 192 / 64.0 + 1.0) << "sync 7 cuts the title fade short";
  for (const SyncEvent& e : syncs) {
    if (e.time < t.cloud) {
      EXPECT_NE(e.value, 5) << "a beat before the cloud starts, at " << e.time;
    }
  }

  // Cloud: the four morph phases, each shape held for a while.
  ASSERT_EQ(t.morphPhaseAt.size(), 4u);
  EXPECT_GE(t.morphPhaseAt[1] - t.morphPhaseAt[0], 4.0) << "first shape held too briefly";
  EXPECT_GE(t.morphPhaseAt[3] - t.morphPhaseAt[2], 4.0) << "second shape held too briefly";

  // Tunnel: at least 60 counted beats after the brightening, all four overlay steps, then 9 by
  // the end of order position 8.
  ASSERT_FALSE(std::isnan(t.tunnel));
  ASSERT_FALSE(std::isnan(t.interlude)) << "the tunnel never sees 9";
  EXPECT_GE(t.tunnelBeats.size(), 60u);
  EXPECT_EQ(t.overlayAt.size(), 4u);
  for (const SyncEvent& e : syncs) {
    if (e.value == 9) {
      EXPECT_LE(e.order, 8) << "sync 9 after order position 8";
    }
  }

  // Closing: the interlude for a while, 15 counted greetings, the end picture for a while.
  ASSERT_FALSE(std::isnan(t.greetings));
  EXPECT_GE(t.greetings - t.interlude, 5.0);
  EXPECT_EQ(t.greetingEvents.size(), 15u);
  ASSERT_FALSE(std::isnan(t.textMode)) << "the end picture never sees 12";
  EXPECT_GE(t.textMode - t.endPicture, 5.0);
  EXPECT_GE(t.textMode, 150.0);
  EXPECT_LE(t.textMode, 240.0);
  EXPECT_LE(t.textMode, duration);
}

TEST(MusicDrivesTheShow, EveryBeatIsFollowedSoonByAnotherValue) {
  if (!haveXmrender()) GTEST_SKIP() << "needs build/xmrender";
  const auto syncs = show_timeline::parseSyncs(fullRun());
  int beats = 0;
  for (std::size_t i = 0; i < syncs.size(); ++i) {
    if (syncs[i].value != 5) continue;
    ++beats;
    ASSERT_LT(i + 1, syncs.size());
    EXPECT_NE(syncs[i + 1].value, 5) << "beat at " << syncs[i].time;
    EXPECT_LE(syncs[i + 1].time - syncs[i].time, 0.25) << "flash left on after the beat at " << syncs[i].time;
    EXPECT_GE(syncs[i + 1].time - syncs[i].time, 2 / show_timeline::kFrameRate) << "beat too short to be seen";
  }
  EXPECT_GE(beats, 96);
}

TEST(MusicDrivesTheShow, SkipWordLandsOnTheInterludeAndRunsToTheEnd) {
  if (!haveXmrender()) GTEST_SKIP() << "needs build/xmrender";
  const auto full = show_timeline::parseSyncs(fullRun());
  const auto skipped = show_timeline::parseSyncs(skipRun());
  ASSERT_FALSE(skipped.empty());
  for (const SyncEvent& e : skipped) EXPECT_GE(e.order, 9);
  const auto t = show_timeline::predict(skipped, titleRed254(), true);
  EXPECT_GE(t.greetings, 5.0) << "interlude cut short";
  EXPECT_EQ(t.greetingEvents.size(), 15u);
  ASSERT_FALSE(std::isnan(t.textMode));
  EXPECT_GE(t.textMode - t.endPicture, 5.0);
  // The closing section sounds the same from position 9 as in the full song.
  const auto f = show_timeline::predict(full, titleRed254(), false);
  EXPECT_NEAR(t.textMode - t.greetings, f.textMode - f.greetings, 0.05);
}

}  // namespace
