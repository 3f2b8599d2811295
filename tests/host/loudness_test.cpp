// The loudness meter against sounds whose loudness and true peak are known by construction, and
// the gain it leads to.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "host/capture/loudness.h"

namespace {

constexpr int kRate = 48000;

// `seconds` of a sine of `hertz` at `dbfs` on the left (and the right when `stereo`), its phase
// starting at `phase` radians.
void addSine(std::vector<std::int16_t>& out, double seconds, double hertz, double dbfs, bool stereo,
             double phase = 0) {
  const double amplitude = 32767 * std::pow(10.0, dbfs / 20);
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate + phase);
    const auto s = static_cast<std::int16_t>(std::lround(v));
    out.push_back(s);
    out.push_back(stereo ? s : 0);
  }
}

struct MeterCase {
  const char* what;
  std::vector<std::int16_t> sound;
  double integrated, truePeak;
};

TEST(Loudness, MeterReadsKnownSounds) {
  std::vector<MeterCase> cases;
  auto add = [&](const char* what, auto make, double integrated, double truePeak) {
    MeterCase c{what, {}, integrated, truePeak};
    make(c.sound);
    cases.push_back(std::move(c));
  };
  // A 997 Hz sine at -20 dBFS in both channels is -20 LUFS (the K-weighting adds +0.69 dB there,
  // which the -0.691 of the definition takes back); in one channel 3 dB less.
  add("stereo sine", [](auto& s) { addSine(s, 10, 997, -20, true); }, -20.0, -20.0);
  add("one channel", [](auto& s) { addSine(s, 10, 997, -20, false); }, -23.0, -20.0);
  // Silence after it is gated out (-70 LUFS), a much quieter part by the relative gate.
  add("then silence", [](auto& s) {
    addSine(s, 10, 997, -20, true);
    s.resize(s.size() * 2, 0);
  }, -20.0, -20.0);
  add("then a quiet part", [](auto& s) {
    addSine(s, 10, 997, -20, true);
    addSine(s, 10, 997, -40, true);
  }, -20.0, -20.0);
  // The relative gate is 10 LU under the mean of what passed -70: a part 10.7 LU under it
  // (-33.5 against -22.8) is left out, so the loudness is the loud part's.
  add("a part just under the relative gate", [](auto& s) {
    addSine(s, 10, 997, -20, true);
    addSine(s, 10, 997, -33.5, true);
  }, -20.0, -20.0);
  // A quarter of the rate at 45 degrees: every sample at 0.707 of the peak, which lies between
  // them (3 dB above the samples' largest).
  add("peak between samples", [](auto& s) { addSine(s, 10, kRate / 4.0, -3, true, std::numbers::pi / 4); }, -999,
      -3.0);
  for (const auto& c : cases) {
    host::LoudnessMeter meter(kRate);
    meter.add(c.sound.data(), c.sound.size() / 2);
    if (c.integrated > -900) {
      EXPECT_NEAR(meter.integratedLufs(), c.integrated, 0.1) << c.what;
    }
    EXPECT_NEAR(meter.truePeakDb(), c.truePeak, 0.2) << c.what;
  }
  host::LoudnessMeter silent(kRate);
  const std::vector<std::int16_t> nothing(kRate * 2 * 5);
  silent.add(nothing.data(), nothing.size() / 2);
  EXPECT_TRUE(std::isinf(silent.integratedLufs()));
}

TEST(Loudness, TheGainReachesTheTargetOrStopsAtThePeakLimit) {
  struct {
    double integrated, truePeak, target, gain;
  } cases[] = {
      {-19.0, -6.5, -14, 5.0},   // as loud as asked, the peak at -1.5
      {-19.0, -3.0, -14, 2.0},   // the peak reaches the limit first
      {-10.0, -0.5, -14, -4.0},  // quieter
      {-INFINITY, -INFINITY, -14, 0.0},  // silence stays as it is
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(host::loudnessGainDb(c.integrated, c.truePeak, c.target, -1), c.gain) << c.integrated;
}

}  // namespace
