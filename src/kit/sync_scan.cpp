/*
 * Steps a looping Player tick by tick, adding up the frames, while its sync handler counts off the
 * wanted values in order.
 */
#include "kit/sync_scan.h"

#include <string>

#include "kit/format/xm.h"
#include "kit/host_seam.h"
#include "kit/replay/player.h"

namespace kit {

std::optional<std::uint64_t> framesUntilSyncs(const char* fileName, std::uint32_t sampleRate,
                                              std::uint32_t orderPosition, std::span<const std::uint32_t> values,
                                              double limitSeconds) {
  if (!fileName) return std::nullopt;
  std::string error;
  const auto bytes = host::readDosFile(fileName, kMaxModuleBytes, &error);
  if (!bytes) return std::nullopt;
  ModulePtr module = loadXm(bytes->data(), bytes->size(), &error);
  if (!module) return std::nullopt;
  Player player(*module, sampleRate);
  player.setLooping(true);
  if (orderPosition != 0) player.setPosition(orderPosition);
  std::size_t matched = 0;
  player.setSyncHandler([&](const SyncEvent& e) {
    // The size test keeps events after the last match from reading past the end of `values`.
    if (matched < values.size() && e.value == values[matched]) ++matched;
  });
  std::uint64_t frames = 0;
  const auto limit = static_cast<std::uint64_t>(limitSeconds * sampleRate);
  while (frames < limit && !player.ended()) {
    const std::uint32_t tickFrames = player.tick();
    // Tested before the addition, so the result is where the matching tick starts: after two ticks
    // of 960 frames, a match in the third gives 1,920.
    if (matched == values.size()) return frames;
    frames += tickFrames;
  }
  return std::nullopt;
}

}  // namespace kit
