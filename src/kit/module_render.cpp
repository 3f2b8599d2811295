/*
 * Loads an XM module and alternates the Player's tick() and render(), so each tick's frames reach
 * the callback before the next tick changes the voices.
 */
#include "kit/module_render.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/host_seam.h"
#include "kit/replay/player.h"

namespace kit {

bool renderModule(const char* fileName, std::uint32_t sampleRate, std::uint32_t orderPosition, std::uint64_t frames,
                  const std::function<void(const std::int16_t*, std::uint32_t)>& take) {
  if (!fileName) return false;
  std::string error;
  const auto bytes = host::readDosFile(fileName, kMaxModuleBytes, &error);
  if (!bytes) return false;
  ModulePtr module = loadXm(bytes->data(), bytes->size(), &error);
  if (!module) return false;
  Player player(*module, sampleRate);
  player.setLooping(true);
  // Before the first tick this takes effect at once; a position past the song's length falls back
  // to 0.
  if (orderPosition != 0) player.setPosition(orderPosition);
  std::vector<std::int16_t> buffer;
  for (std::uint64_t done = 0; done < frames && !player.ended();) {
    // The last tick is cut to the frames still owed: at 44100 Hz and 125 BPM, 1000 frames arrive
    // as 882, then 118.
    const auto tickFrames = static_cast<std::uint32_t>(std::min<std::uint64_t>(player.tick(), frames - done));
    if (tickFrames == 0) break;
    buffer.resize(std::size_t{tickFrames} * 2);
    player.render(buffer.data(), tickFrames);
    // The next tick overwrites this buffer, so the callback must copy what it keeps.
    take(buffer.data(), tickFrames);
    done += tickFrames;
  }
  return true;
}

}  // namespace kit
