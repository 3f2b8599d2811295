#pragma once
// Loudness as the video sites measure it (ITU-R BS.1770 / EBU R 128): the integrated loudness
// of a stereo sound in LUFS (K-weighted mean square over 400 ms blocks every 100 ms, gated at
// -70 LUFS and then 10 LU below the mean of what passed), and its true peak in dBTP (the largest
// sample of the sound upsampled four times, so a peak between two samples counts).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace host {

class LoudnessMeter {
 public:
  explicit LoudnessMeter(int sampleRate);
  void add(const std::int16_t* stereo, std::size_t frames);
  // -inf for silence throughout.
  double integratedLufs() const;
  double truePeakDb() const;

 private:
  struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;
    double run(double x);
  };
  void addWeighted(double left, double right);
  void notePeak(int channel, double sample);

  int rate_;
  Biquad shelf_[2], highPass_[2];
  std::size_t blockFrames_, stepFrames_;  // 400 ms, 100 ms
  std::deque<double> steps_;              // the sum of squares of each 100 ms step of the block so far
  double stepSum_ = 0;
  std::size_t stepFill_ = 0;
  std::vector<double> blocks_;  // each block's mean square (both channels summed)
  // The last samples of each channel, for the upsampling filter.
  std::vector<double> history_[2];
  std::size_t historyAt_ = 0;
  double peak_ = 0;
};

// The gain in dB that brings a sound of `integrated` LUFS with a true peak of `truePeak` dBTP to
// `target` LUFS, or as near as a true peak of at most `peakLimit` dBTP allows.
double loudnessGainDb(double integrated, double truePeak, double target, double peakLimit);

}  // namespace host
