#include "host/capture/recording_clock.h"

#include <algorithm>
#include <cmath>

namespace host {

long framesShowing(long refreshes, int showFps, int outFps) {
  // Frame k shows refresh floor(k * showFps / outFps): those up to refresh n-1 are k < n * outFps / showFps.
  const long long n = static_cast<long long>(refreshes) * outFps;
  return static_cast<long>((n + showFps - 1) / showFps);
}

SoundFrom::SoundFrom(AudioSink& to, int showFps) : to_(to), showFps_(showFps) {}

void SoundFrom::firstPicture(Nanos time) {
  if (start_ >= 0) return;
  const double rate = to_.sampleRate();
  start_ = std::max<std::int64_t>(0, std::llround(static_cast<double>(time) * rate / kSecond - rate / showFps_));
  const std::int64_t keptFrames = static_cast<std::int64_t>(kept_.size()) / channels();
  const std::int64_t first = received_ - keptFrames;  // of the kept sound
  if (start_ < received_) {
    const std::int64_t from = std::max(start_, first);
    to_.write(kept_.data() + (from - first) * channels(), static_cast<std::size_t>(received_ - from));
  }
  kept_.clear();
  kept_.shrink_to_fit();
}

void SoundFrom::write(const std::int16_t* samples, std::size_t frames) {
  const auto count = static_cast<std::int64_t>(frames);
  const std::int64_t begin = received_;
  received_ += count;
  if (start_ >= 0) {
    if (received_ <= start_) return;
    const std::int64_t skip = std::max<std::int64_t>(0, start_ - begin);
    to_.write(samples + skip * channels(), static_cast<std::size_t>(count - skip));
    return;
  }
  // Before the first picture: a few refreshes' sound is kept, more than the start can go back.
  const std::size_t keep = static_cast<std::size_t>(4 * to_.sampleRate() / showFps_ + 4096) * static_cast<std::size_t>(channels());
  kept_.insert(kept_.end(), samples, samples + count * channels());
  if (kept_.size() > 2 * keep) kept_.erase(kept_.begin(), kept_.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace host
