#include "core/show_length.h"

#include <cstdint>
#include <new>
#include <string>

#include "host/pc/dosfile.h"
#include "kit/format/module.h"
#include "kit/replay/player.h"
#include "music/state/sync_state.h"

namespace {

// The sync values the timeline waits for after the tunnel, in order, and the position the
// skip-ahead run starts at.
constexpr std::uint8_t kClosingSyncs[] = {12, 14, 12};
constexpr std::uint32_t kFastlanePosition = 9;
constexpr double kLongestScan = 3600;  // seconds

}  // namespace

std::optional<double> expectedShowSeconds(bool fastlane, int sampleRate) try {
  const auto path = host::dosHostPath("data\\zemba.xm");
  if (!path) return std::nullopt;
  std::string error;
  kit::ModulePtr module = kit::loadXmFile(*path, &error);
  if (!module) return std::nullopt;
  kit::Player player(*module, static_cast<std::uint32_t>(sampleRate));
  player.setLooping(true);
  if (fastlane) player.setPosition(kFastlanePosition);
  std::size_t matched = 0;
  player.setSyncHandler([&](const kit::SyncEvent& e) {
    if (matched < std::size(kClosingSyncs) && e.value == kClosingSyncs[matched]) ++matched;
  });
  std::uint64_t frames = 0;
  const auto limit = static_cast<std::uint64_t>(kLongestScan * sampleRate);
  while (frames < limit && !player.ended()) {
    const std::uint32_t tickFrames = player.tick();
    if (matched == std::size(kClosingSyncs)) {
      // The first tick at or after frame `frames`: tick k is heard at k * 1000 / rate-in-mHz seconds.
      const std::uint64_t scaled = frames * kTickRateMilliHertz;
      const std::uint64_t perTick = std::uint64_t(sampleRate) * 1000;
      const std::uint64_t tick = (scaled + perTick - 1) / perTick;
      return static_cast<double>(tick) * 1000 / kTickRateMilliHertz;
    }
    frames += tickFrames;
  }
  return std::nullopt;
} catch (const std::bad_alloc&) {
  return std::nullopt;  // the show itself then meets the shortage and says so
}
