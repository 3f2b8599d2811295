// The voice mixer against a model that mixes one frame at a time from the samples' levels:
// every interpolation, sample width and loop kind, steps below and above one frame and longer
// than a loop, gain ramps (also one that fades a voice out) and calls of any length. Nearest and
// linear come out bit for bit as the model's; cubic (weights from a table) within a hair of the
// exact spline. And the 16-bit output: clamped and rounded as lrint rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kit/fixtures_xm.h"
#include "kit/format/xm.h"
#include "kit/mix/mixer.h"
#include "kit/replay/player.h"
#include "support/corpus.h"

namespace {

using kit::Interpolation;

// One frame at a time, as the mixer's contract says: the level at the position (interpolated),
// times the gains, added to the output; the position steps on, wraps round a loop or ends.
struct Model {
  const kit::Sample& s;
  std::uint64_t pos, step;
  float gainL, gainR, deltaL, deltaR, targetL, targetR;
  std::uint32_t rampLeft;
  bool stopWhenSilent, looped = false, playing = true;

  static float spline(float a, float b, float c, float e, float t) {
    return b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - e + t * (3.0f * (b - c) + e - a)));
  }

  float value(Interpolation kind) const {
    const std::int64_t i = std::int64_t(pos >> 32);
    const float t = float(std::uint32_t(pos)) * (1.0f / 4294967296.0f);
    if (kind == Interpolation::None) return s.level(i);
    if (kind == Interpolation::Linear) return s.level(i) + (s.level(i + 1) - s.level(i)) * t;
    // Round the loop the frame before its start is the loop's last.
    const float before = looped && i == s.loopStart ? s.level(s.playEnd - 1) : s.level(i - 1);
    return spline(before, s.level(i), s.level(i + 1), s.level(i + 2), t);
  }

  void mix(float* out, std::uint32_t frames, Interpolation kind) {
    const std::uint64_t end = std::uint64_t(s.playEnd) << 32, start = std::uint64_t(s.loopStart) << 32;
    for (std::uint32_t f = 0; f < frames && playing; ++f) {
      if (pos >= end) {
        if (s.loop == kit::LoopType::None) {
          playing = false;
          break;
        }
        pos = start + (pos - end) % (end - start);
        looped = true;
      }
      if (rampLeft == 0 && gainL == 0 && gainR == 0 && stopWhenSilent) {
        playing = false;
        break;
      }
      const float x = value(kind);
      out[2 * f] += x * gainL;
      out[2 * f + 1] += x * gainR;
      pos += step;
      if (rampLeft > 0) {
        gainL += deltaL, gainR += deltaR;
        if (--rampLeft == 0) gainL = targetL, gainR = targetR;
      }
    }
  }
};

struct Shape {
  const char* name;
  bool sixteenBit;
  std::uint8_t loopType;
  std::uint32_t frames, loopStart, loopLength;
};

struct Motion {
  const char* name;
  double step;            // frames per output frame
  double start;           // first position, frames
  std::uint32_t ramp;     // frames of the ramp from the first gains to the second; 0: none
  float left0, right0, left1, right1;
  bool fadeOut;           // the second gains are silence and the voice stops there
};

kit::ModulePtr moduleWith(const Shape& shape) {
  xmfix::Song song = xmfix::squareSong();
  xmfix::Sample& smp = song.instruments[0].samples[0];
  smp.sixteenBit = shape.sixteenBit;
  smp.loopType = shape.loopType;
  smp.loopStart = shape.loopStart;
  smp.loopLength = shape.loopLength;
  smp.frames.clear();
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < shape.frames; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int full = shape.sixteenBit ? 32768 : 128;
    smp.frames.push_back(std::int16_t(int(seed >> 16) % (2 * full) - full));  // the extremes included
  }
  if (!smp.frames.empty()) smp.frames[0] = std::int16_t(shape.sixteenBit ? -32768 : -128);
  const auto bytes = xmfix::build(song);
  std::string error;
  auto m = kit::loadXm(bytes.data(), bytes.size(), &error);
  EXPECT_TRUE(m) << error;
  return m;
}

TEST(Mixer, MixesAsTheOneFrameModelDoes) {
  const Shape shapes[] = {
      {"8-bit unlooped", false, 0, 997, 0, 0},
      {"16-bit unlooped", true, 0, 1001, 0, 0},
      {"8-bit forward loop", false, 1, 700, 123, 401},
      {"16-bit forward loop", true, 1, 700, 300, 333},
      {"8-bit ping-pong", false, 2, 513, 17, 250},
      {"16-bit ping-pong", true, 2, 400, 0, 400},
      {"8-bit loop of 3 frames", false, 1, 9, 5, 3},
      {"16-bit ping-pong of 2 frames", true, 2, 6, 4, 2},
  };
  const Motion motions[] = {
      {"slow, steady", 0.1371, 0, 0, 0.6f, 0.3f, 0.6f, 0.3f, false},
      {"one frame a frame", 1.0, 3, 0, -0.25f, 0.9f, -0.25f, 0.9f, false},
      {"fast, ramp up", 2.713, 1.25, 301, 0, 0, 0.8f, 0.45f, false},
      {"faster than a short loop, ramp", 7.31, 0, 37, 0.9f, 0.1f, 0.2f, 0.7f, false},
      {"fading out", 0.77, 10.001, 222, 0.5f, 0.5f, 0, 0, true},
      {"one side silent", 1.4142, 0, 0, 0, 0.75f, 0, 0.75f, false},
      {"silent, playing on", 3.3, 0.5, 0, 0, 0, 0, 0, false},
  };
  const std::uint32_t chunks[] = {1, 3, 4, 64, 441, 1000};
  constexpr std::uint32_t kFrames = 2500;
  struct Restore {
    ~Restore() { kit::useMixingForm(kit::mixingForms() - 1); }
  } restore;
  for (int form = -1; form < kit::mixingForms(); ++form) {  // each form of the loops the processor has
    kit::useMixingForm(form);
    for (const Shape& shape : shapes) {
      const auto m = moduleWith(shape);
      ASSERT_TRUE(m);
      const kit::Sample& s = m->instruments[0].samples[0];
      for (const Motion& motion : motions) {
        for (Interpolation kind : {Interpolation::None, Interpolation::Linear, Interpolation::Cubic}) {
          for (std::uint32_t chunk : chunks) {
            SCOPED_TRACE("loops of form " + std::to_string(form) + ", " + shape.name + ", " + motion.name +
                         ", interpolation " + std::to_string(int(kind)) + ", calls of " + std::to_string(chunk) +
                         " frames");
            kit::Voice v;
            v.sample = &s;
            v.step = std::uint64_t(motion.step * 4294967296.0);
            v.position = std::uint64_t(std::min<double>(motion.start, s.playEnd - 1) * 4294967296.0);
            v.setGains(motion.left0, motion.right0, 0);
            v.setGains(motion.left1, motion.right1, motion.ramp);
            v.stopWhenSilent = motion.fadeOut;
            Model model{s, v.position, v.step, v.gainL, v.gainR, v.deltaL, v.deltaR, v.targetL, v.targetR,
                        v.rampLeft, v.stopWhenSilent};
            std::vector<float> got(2 * kFrames, 0.25f), want(2 * kFrames, 0.25f);
            model.mix(want.data(), kFrames, kind);
            for (std::uint32_t at = 0; at < kFrames; at += chunk)
              kit::mixVoice(v, got.data() + 2 * at, std::min(chunk, kFrames - at), kind);
            // The table's 1024 steps between two frames, on full-scale noise.
            const float tolerance = kind == Interpolation::Cubic ? 4e-3f : 0;
            std::uint32_t wrong = 0, first = kFrames;
            for (std::uint32_t i = 0; i < 2 * kFrames; ++i) {
              if (std::fabs(got[i] - want[i]) > tolerance) {
                if (wrong++ == 0) first = i / 2;
              }
            }
            EXPECT_EQ(wrong, 0u) << "first at frame " << first << ": " << got[2 * first] << " " << got[2 * first + 1]
                                 << " instead of " << want[2 * first] << " " << want[2 * first + 1];
            EXPECT_EQ(v.sample != nullptr, model.playing);
            if (model.playing) {
              // A position just past the loop's end and the same one wrapped round are one.
              const std::uint64_t end = std::uint64_t(s.playEnd) << 32, start = std::uint64_t(s.loopStart) << 32;
              auto wrapped = [&](std::uint64_t p) {
                return p >= end && end > start ? start + (p - end) % (end - start) : p;
              };
              EXPECT_EQ(wrapped(v.position), wrapped(model.pos));
            }
          }
        }
      }
    }
  }
}

// The four-frame loops of every form, for every interpolation, mix the corpus's real modules (the
// first ten seconds of each: notes, slides, ramps and loops of every kind) to the same bits as the
// one-frame loop.
TEST(Mixer, EveryFormMixesRealModulesAsTheOneFrameLoopDoes) {
  struct Restore {
    ~Restore() { kit::useMixingForm(kit::mixingForms() - 1); }
  } restore;
  auto render = [](const kit::Module& m, Interpolation kind, int form) {
    kit::useMixingForm(form);
    kit::Player p(m, 44100, kind);
    std::vector<float> out, tick;
    while (out.size() < 2 * 44100 * 10) {
      const std::uint32_t n = p.tick();
      tick.assign(2 * std::size_t(n), 0);
      p.render(tick.data(), n);
      out.insert(out.end(), tick.begin(), tick.end());
    }
    return out;
  };
  for (const std::string& file : corpus::listed("xm")) {
    std::string error;
    const kit::ModulePtr m = kit::loadXmFile(corpus::file(file), &error);
    ASSERT_TRUE(m) << file << ": " << error;
    for (Interpolation kind : {Interpolation::None, Interpolation::Linear, Interpolation::Cubic}) {
      const std::vector<float> one = render(*m, kind, -1);
      for (int form = 0; form < kit::mixingForms(); ++form) {
        const std::vector<float> four = render(*m, kind, form);
        ASSERT_EQ(four.size(), one.size());
        EXPECT_EQ(std::memcmp(four.data(), one.data(), one.size() * sizeof(float)), 0)
            << file << ", interpolation " << int(kind) << ", loops of form " << form;
      }
    }
  }
}

TEST(Mixer, SixteenBitOutputIsClampedAndRoundedAsLrintRounds) {
  std::vector<float> in = {0.0f, -0.0f, 1.0f, -1.0f, 1.5f, -7.0f, 1e30f, -1e30f};
  for (int k = -5; k <= 5; ++k) in.push_back((float(k) + 0.5f) / 32767.0f);  // ties both ways
  for (int k = 0; k < 2000; ++k) in.push_back(std::sin(float(k) * 0.37f) * 1.1f);
  struct Restore {
    ~Restore() { kit::useMixingForm(kit::mixingForms() - 1); }
  } restore;
  for (int form = 0; form < kit::mixingForms(); ++form) {  // each form's conversion loop
    kit::useMixingForm(form);
    for (std::size_t n : {in.size(), in.size() - 1, std::size_t(23), std::size_t(7), std::size_t(1)}) {
      std::vector<std::int16_t> out(n, 12345);
      kit::toPcm16(in.data(), out.data(), n);
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_EQ(out[i], std::int16_t(std::lrint(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f)))
            << in[i] << " at " << i << ", form " << form;
    }
  }
  for (std::size_t n : {in.size(), in.size() - 1, std::size_t(7), std::size_t(1)}) {
    std::vector<float> clamped(in.begin(), in.begin() + std::ptrdiff_t(n));
    kit::clampSamples(clamped.data(), n);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(clamped[i], std::clamp(in[i], -1.0f, 1.0f)) << i;
  }
}

}  // namespace
