#include "host/capture/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace host {
namespace {

// The upsampling filter of the true peak: for each of the three points between two samples, a
// windowed sinc over the 16 samples around them (a Hann window), its taps summed to one.
constexpr int kTaps = 16;
constexpr int kPhases = 4;

struct Interpolator {
  double taps[kPhases][kTaps];
  Interpolator() {
    for (int p = 1; p < kPhases; ++p) {
      const double at = kTaps / 2 - 1 + static_cast<double>(p) / kPhases;
      double sum = 0;
      for (int j = 0; j < kTaps; ++j) {
        const double t = at - j, x = std::numbers::pi * t;
        const double window = 0.5 * (1 + std::cos(std::numbers::pi * t / (kTaps / 2)));
        taps[p][j] = (t == 0 ? 1 : std::sin(x) / x) * window;
        sum += taps[p][j];
      }
      for (double& tap : taps[p]) tap /= sum;
    }
  }
};
const Interpolator kInterpolator;

double lufsOf(double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); }

}  // namespace

double LoudnessMeter::Biquad::run(double x) {
  // Transposed direct form II.
  const double y = b0 * x + z1;
  z1 = b1 * x - a1 * y + z2;
  z2 = b2 * x - a2 * y;
  return y;
}

LoudnessMeter::LoudnessMeter(int sampleRate) : rate_(sampleRate) {
  // The K-weighting's two stages, a high shelf (+4 dB above about 1.5 kHz, the head's effect)
  // and a high pass (the ear's loss below about 40 Hz), from their analogue prototypes at this
  // rate: at 48 kHz they are the coefficients BS.1770 lists.
  const double pi = std::numbers::pi;
  {
    const double f0 = 1681.974450955533, gain = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(pi * f0 / rate_), vh = std::pow(10.0, gain / 20), vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                       2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    shelf_[0] = shelf_[1] = shelf;
  }
  {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(pi * f0 / rate_), a0 = 1 + k / q + k * k;
    const Biquad highPass{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    highPass_[0] = highPass_[1] = highPass;
  }
  stepFrames_ = static_cast<std::size_t>(std::max(1L, std::lround(rate_ / 10.0)));
  blockFrames_ = 4 * stepFrames_;
  for (auto& h : history_) h.assign(2 * kTaps, 0.0);
}

void LoudnessMeter::notePeak(int channel, double sample) {
  std::vector<double>& h = history_[channel];
  h[historyAt_] = h[historyAt_ + kTaps] = sample;
  peak_ = std::max(peak_, std::abs(sample));
  // The points between the two samples in the window's middle (kTaps / 2 samples ago).
  const double* window = h.data() + historyAt_ + 1;  // oldest first
  for (int p = 1; p < kPhases; ++p) {
    double y = 0;
    for (int j = 0; j < kTaps; ++j) y += kInterpolator.taps[p][j] * window[j];
    peak_ = std::max(peak_, std::abs(y));
  }
}

void LoudnessMeter::addWeighted(double left, double right) {
  const double l = highPass_[0].run(shelf_[0].run(left)), r = highPass_[1].run(shelf_[1].run(right));
  stepSum_ += l * l + r * r;
  if (++stepFill_ < stepFrames_) return;
  steps_.push_back(stepSum_);
  stepSum_ = 0;
  stepFill_ = 0;
  if (steps_.size() > 4) steps_.pop_front();
  if (steps_.size() == 4) {
    double sum = 0;
    for (double s : steps_) sum += s;
    blocks_.push_back(sum / static_cast<double>(blockFrames_));
  }
}

void LoudnessMeter::add(const std::int16_t* stereo, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    const double left = stereo[2 * i] / 32768.0, right = stereo[2 * i + 1] / 32768.0;
    historyAt_ = (historyAt_ + 1) % kTaps;
    notePeak(0, left);
    notePeak(1, right);
    addWeighted(left, right);
  }
}

double LoudnessMeter::integratedLufs() const {
  auto meanAbove = [&](double gate) {
    double sum = 0;
    std::size_t count = 0;
    for (double z : blocks_)
      if (z > 0 && lufsOf(z) > gate) {
        sum += z;
        ++count;
      }
    return count ? sum / static_cast<double>(count) : 0.0;
  };
  const double ungated = meanAbove(-70);
  if (ungated <= 0) return -std::numeric_limits<double>::infinity();
  const double gated = meanAbove(std::max(-70.0, lufsOf(ungated) - 10));
  return lufsOf(gated);
}

double LoudnessMeter::truePeakDb() const {
  return peak_ > 0 ? 20 * std::log10(peak_) : -std::numeric_limits<double>::infinity();
}

double loudnessGainDb(double integrated, double truePeak, double target, double peakLimit) {
  if (!std::isfinite(integrated)) return 0;  // silence stays silence
  return std::min(target - integrated, peakLimit - truePeak);
}

}  // namespace host
