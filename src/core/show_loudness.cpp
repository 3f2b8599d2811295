/*
 * Finds how long the show runs, then renders just that much of its music into a loudness meter; a
 * failure at either step, or a lack of memory, gives nothing.
 */
#include "core/show_loudness.h"

#include <cmath>
#include <new>

#include "core/show_length.h"
#include "core/timeline.h"
#include "host/capture/loudness.h"
#include "kit/module_render.h"

std::optional<ShowLoudness> measureShowLoudness(bool fastlane, int sampleRate) try {
  const auto seconds = expectedShowSeconds(fastlane, sampleRate);
  if (!seconds) return std::nullopt;
  host::LoudnessMeter meter(sampleRate);
  // Rounded up so that the last partial frame counts: 175.6875 s at 44100 Hz is 7747818.75, hence
  // 7747819 frames.
  const auto frames = static_cast<std::uint64_t>(std::ceil(*seconds * sampleRate));
  const bool read = kit::renderModule(kShowMusic, static_cast<std::uint32_t>(sampleRate),
                                      fastlane ? kFastlanePosition : 0, frames,
                                      [&](const std::int16_t* stereo, std::uint32_t n) { meter.add(stereo, n); });
  if (!read) return std::nullopt;
  return ShowLoudness{meter.integratedLufs(), meter.truePeakDb()};
} catch (const std::bad_alloc&) {
  return std::nullopt;
}
