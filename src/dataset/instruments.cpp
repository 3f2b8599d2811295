#include "dataset/instruments.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "dataset/detmath.h"

namespace mk {
namespace {

// Drums are rendered at 33,452 Hz and played on C-4 with relative note +24.
constexpr double kDrumRate = 8363.0 * 4;
// Tonal waves hold 256 frames per cycle of C-4; relative note +36 and finetune +2 tune them.
constexpr int kCycle = 256;

std::vector<std::int16_t> toPcm(const std::vector<double>& x, double peak = 0.92) {
  double m = 1e-9;
  for (double v : x) m = std::max(m, std::fabs(v));
  std::vector<std::int16_t> pcm(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) pcm[i] = std::int16_t(std::lround(x[i] / m * peak * 32767.0));
  return pcm;
}

// An instrument of one sample, named after it.
XmInstrument oneSample(const char* name, const std::vector<double>& wave, int volume, int relativeNote) {
  XmInstrument ins;
  ins.name = name;
  ins.samples.resize(1);
  ins.samples[0].name = name;
  ins.samples[0].pcm = toPcm(wave);
  ins.samples[0].volume = volume;
  ins.samples[0].relativeNote = relativeNote;
  return ins;
}

XmInstrument drum(const char* name, std::vector<double> wave, int volume) {
  // Fade the last few milliseconds so a one-shot never ends on a click.
  const std::size_t tail = std::min<std::size_t>(wave.size(), 256);
  for (std::size_t i = 0; i < tail; ++i) wave[wave.size() - 1 - i] *= double(i) / double(tail);
  return oneSample(name, wave, volume, 24);
}

XmInstrument tonal(const char* name, std::vector<double> wave, int volume, bool looped) {
  XmInstrument ins = oneSample(name, wave, volume, 36);
  ins.samples[0].finetune = 2;
  if (looped) {
    ins.samples[0].loop = XmLoop::Forward;
    ins.samples[0].loopLength = int(wave.size());
  }
  return ins;
}

// One looped stretch holding `cycles` cycles of each partial: amplitude(h) for harmonic h of a
// voice detuned by `offset` cycles over the loop, so the loop joins without a click.
std::vector<double> additive(int frames, const std::vector<std::pair<int, double>>& voices, int harmonics,
                             const std::function<double(int)>& amplitude) {
  std::vector<double> out(std::size_t(frames), 0.0);
  for (const auto& [cycles, gain] : voices)
    for (int h = 1; h <= harmonics; ++h) {
      const double a = amplitude(h) * gain;
      if (a == 0) continue;
      const double phase = double(h * 37 % 101) / 101.0 * 2 * kPi;  // spread the peaks
      const long step = long(cycles) * h;
      for (int n = 0; n < frames; ++n)
        out[std::size_t(n)] += a * dsin(2 * kPi * double((step * n) % frames) / frames + phase);
    }
  return out;
}

// `seconds` of sound at the drum rate, sample by sample from `at(t)`, which may keep state.
template <class Voice>
std::vector<double> render(double seconds, Voice at) {
  std::vector<double> w(static_cast<std::size_t>(kDrumRate * seconds));
  for (std::size_t i = 0; i < w.size(); ++i) w[i] = at(double(i) / kDrumRate);
  return w;
}

std::vector<double> kick() {
  double phase = 0;
  return render(0.45, [&](double t) {
    phase += 2 * kPi * (44 + 120 * dexp(-t * 28)) / kDrumRate;
    const double body = dsin(phase) * dexp(-t * 7.5);
    const double click = (t < 0.004 ? (1 - t / 0.004) * 0.5 : 0.0) * dsin(phase * 7);
    const double x = (body + click) * 1.6;
    return x / (1 + std::fabs(x));  // gentle drive
  });
}

std::vector<double> snare() {
  Rng rng(0x5A12E);
  double phase = 0, low = 0;
  return render(0.32, [&](double t) {
    phase += 2 * kPi * (175 + 60 * dexp(-t * 40)) / kDrumRate;
    const double noise = rng.bipolar();
    low += (noise - low) * 0.25;
    return dsin(phase) * dexp(-t * 22) * 0.8 + (noise - low * 0.7) * dexp(-t * 13) * 0.7;
  });
}

std::vector<double> hat(double seconds, double decay, std::uint32_t seed) {
  Rng rng(seed);
  double low = 0, prev = 0;
  return render(seconds, [&](double t) {
    const double noise = rng.bipolar();
    low += (noise - low) * 0.45;
    const double high = noise - low;
    const double ring = high - prev * 0.3;  // a touch of metal
    prev = high;
    return ring * dexp(-t * decay) * (t < 0.001 ? t / 0.001 : 1.0);
  });
}

std::vector<double> crash() {
  Rng rng(0xC2A5);
  double low = 0;
  std::vector<double> comb(97, 0.0);  // a short comb for the shimmer
  std::size_t i = 0;
  return render(2.2, [&](double t) {
    const double noise = rng.bipolar();
    low += (noise - low) * 0.35;
    double& echo = comb[i++ % comb.size()];
    echo = noise - low + echo * 0.35;
    return echo * dexp(-t * 2.0) * (t < 0.002 ? t / 0.002 : 1.0);
  });
}

std::vector<double> riser() {
  Rng rng(0x715E);
  double low = 0;
  return render(3.8, [&](double t) {
    low += (rng.bipolar() - low) * (0.02 + 0.5 * (t / 3.8));  // the filter opens as it rises
    const double swell = t / 3.8;
    return low * swell * swell * (t > 3.7 ? (3.8 - t) / 0.1 : 1.0);
  });
}

XmEnvelope envelope(std::vector<std::pair<int, int>> points, int sustain) {
  XmEnvelope e;
  e.points = std::move(points);
  e.sustain = sustain;
  return e;
}

}  // namespace

std::vector<XmInstrument> makeInstruments() {
  std::vector<XmInstrument> list;
  list.push_back(drum("kick", kick(), 64));
  list.push_back(drum("snare", snare(), 50));
  list.push_back(drum("closed hat", hat(0.09, 55, 0x4A7), 36));
  list.push_back(drum("open hat", hat(0.45, 8, 0x4A8), 30));
  // The kit spread as a drummer sits behind it: hats to the right and open hats across to the
  // left, the snare a little left, the crash a little right; kick and bass stay in the middle.
  list[1].samples[0].panning = 0x70;
  list[2].samples[0].panning = 0xB0;
  list[3].samples[0].panning = 0x58;
  list.push_back(drum("crash", crash(), 34));
  list.back().samples[0].panning = 0x98;

  // Bass: a rounded saw with a sine under it.
  XmInstrument bass = tonal("bass", additive(kCycle, {{1, 1.0}}, 24, [](int h) {
                                return (h == 1 ? 1.6 : 1.0) / h / (1.0 + double(h * h) / 40.0);
                              }),
                            44, true);
  bass.volumeEnvelope = envelope({{0, 64}, {6, 50}, {30, 36}}, 2);
  bass.fadeout = 3000;
  list.push_back(bass);

  // Pad: three saws a few cents apart and one an octave up, over a long seamless loop.
  XmInstrument pad = tonal("pad", additive(kCycle * 128, {{127, 1.0}, {128, 1.0}, {129, 1.0}, {257, 0.45}}, 14,
                                           [](int h) { return 1.0 / h / (1.0 + double(h * h) / 30.0); }),
                           30, true);
  pad.volumeEnvelope = envelope({{0, 22}, {10, 56}, {40, 48}}, 2);  // a soft attack that does not dip to 0 on chord changes
  pad.fadeout = 900;
  list.push_back(pad);

  // Lead: between square and saw, two voices a few cents apart, with delayed vibrato.
  XmInstrument lead = tonal("lead", additive(kCycle * 128, {{128, 1.0}, {129, 0.55}}, 24, [](int h) {
                              return (h % 2 ? 1.0 : 0.45) / h / (1.0 + double(h * h) / 200.0);
                            }),
                            40, true);
  lead.volumeEnvelope = envelope({{0, 30}, {2, 64}, {10, 52}, {60, 44}}, 3);
  lead.fadeout = 1800;
  lead.vibratoType = 0;
  lead.vibratoSweep = 40;
  lead.vibratoDepth = 6;
  lead.vibratoRate = 10;
  lead.samples[0].panning = 0x70;
  list.push_back(lead);

  // Pluck: a hollow square for the arpeggios, dying away quickly.
  XmInstrument pluck = tonal("pluck", additive(kCycle, {{1, 1.0}}, 15, [](int h) {
                               return (h % 2 ? 1.0 : 0.15) / h;
                             }),
                             34, true);
  pluck.volumeEnvelope = envelope({{0, 64}, {4, 36}, {12, 14}, {24, 0}}, -1);
  pluck.fadeout = 4000;
  pluck.samples[0].panning = 0x60;
  list.push_back(pluck);

  list.push_back(drum("riser", riser(), 40));
  return list;
}

}  // namespace mk
