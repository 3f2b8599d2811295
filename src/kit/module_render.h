#pragma once
// A module mixed ahead of its play, as the kit's runtime mixes it: a looping play of the
// replayer (linear interpolation, full amplification), 16-bit stereo, tick by tick.
#include <cstdint>
#include <functional>

namespace kit {

// Mixes `frames` sample frames at `sampleRate` from the song's start (or order position
// `orderPosition` when it is not 0) and hands them to `take` a tick at a time. False when the
// module cannot be read (a DOS-style name, as mixLoadModule takes).
bool renderModule(const char* fileName, std::uint32_t sampleRate, std::uint32_t orderPosition, std::uint64_t frames,
                  const std::function<void(const std::int16_t* stereo, std::uint32_t frames)>& take);

}  // namespace kit
