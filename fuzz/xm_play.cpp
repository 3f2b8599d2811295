// Loads arbitrary bytes as an XM module and, when they load, plays up to four seconds of it with
// every control of the replayer used on the way. The file's last bytes (sample data, as a rule)
// steer them: interpolation, looping, level, a muted channel, and the song position jumped to
// halfway through (or once the song has ended), which may lie past the song's end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  kit::ModulePtr module = kit::loadXm(data, size, &error);
  if (!module) return 0;
  auto fromEnd = [&](std::size_t k) -> std::uint32_t { return size > k ? data[size - 1 - k] : 0; };
  const std::uint32_t controls = fromEnd(1);
  kit::Player player(*module, 8000, static_cast<kit::Interpolation>(fromEnd(0) % 3));
  player.setLooping(!(controls & 1));
  if (controls & 2) player.setAmplification(fromEnd(2) * 4);
  if (controls & 4) player.setChannelMuted(fromEnd(3) % 33, true);
  const std::uint32_t jumpTo = controls & 8 ? fromEnd(4) : 1;
  player.setSyncHandler([](const kit::SyncEvent&) {});

  constexpr std::uint64_t kFrames = 8000 * 4;
  std::vector<std::int16_t> out;
  std::vector<float> mixed;
  std::uint64_t frames = 0;
  bool jumped = false;
  for (int tick = 0; tick < 2000 && frames < kFrames; ++tick) {
    if (!jumped && (frames >= kFrames / 2 || player.ended())) {
      player.setPosition(jumpTo);
      jumped = true;
    } else if (player.ended()) {
      break;
    }
    const std::uint32_t n = player.tick();
    // The state a caller reads between ticks (calls into the library, which stay).
    (void)player.order(), (void)player.row(), (void)player.speed(), (void)player.tempo(), (void)player.timesLooped();
    if (tick % 2) {
      mixed.resize(2 * std::size_t(n));
      player.render(mixed.data(), n);
    } else {
      out.resize(2 * std::size_t(n));
      player.render(out.data(), n);
    }
    frames += n;
  }
  return 0;
}
