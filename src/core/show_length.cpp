#include "core/show_length.h"

#include <cstdint>
#include <new>

#include "core/timeline.h"
#include "kit/sync_scan.h"
#include "music/state/sync_state.h"

namespace {

constexpr double kLongestScan = 3600;  // seconds

}  // namespace

std::optional<double> expectedShowSeconds(bool fastlane, int sampleRate) try {
  const auto rate = static_cast<std::uint32_t>(sampleRate);
  const auto frames =
      kit::framesUntilSyncs(kShowMusic, rate, fastlane ? kFastlanePosition : 0, kClosingSyncs, kLongestScan);
  if (!frames) return std::nullopt;
  // The first tick at or after that frame: tick k is heard at k * 1000 / rate-in-mHz seconds.
  const std::uint64_t scaled = *frames * kTickRateMilliHertz;
  const std::uint64_t perTick = std::uint64_t(rate) * 1000;
  const std::uint64_t tick = (scaled + perTick - 1) / perTick;
  return static_cast<double>(tick) * 1000 / kTickRateMilliHertz;
} catch (const std::bad_alloc&) {
  return std::nullopt;  // the show itself then meets the shortage and says so
}
