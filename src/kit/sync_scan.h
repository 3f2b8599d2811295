#pragma once
// When a module's sync events are heard, found before it plays: the replayer steps through the
// module as a looping play does, without mixing.
#include <cstdint>
#include <optional>
#include <span>

namespace kit {

// Frames at `sampleRate` from where the play starts (the song's start, or order position
// `orderPosition` when it is not 0) to the start of the tick in which the sync values `values`
// have come in that order (other events between them are passed over). Nothing when the module
// cannot be read (a DOS-style name, as mixLoadModule takes) or the values have not all come
// within `limitSeconds`.
std::optional<std::uint64_t> framesUntilSyncs(const char* fileName, std::uint32_t sampleRate,
                                              std::uint32_t orderPosition, std::span<const std::uint32_t> values,
                                              double limitSeconds);

}  // namespace kit
