// Loads arbitrary bytes as an XM module and, when they load, plays a few seconds of it.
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
  // The last byte picks the interpolation, so all three mixers are exercised.
  const auto interp = static_cast<kit::Interpolation>(size ? data[size - 1] % 3 : 1);
  kit::Player player(*module, 8000, interp);
  player.setLooping(true);
  player.setSyncHandler([](const kit::SyncEvent&) {});
  std::vector<std::int16_t> out;
  std::uint64_t frames = 0;
  for (int tick = 0; tick < 2000 && frames < 8000 * 4; ++tick) {
    std::uint32_t n = player.tick();
    if (tick == 700) player.setPosition(1);
    out.resize(2 * std::size_t(n));
    player.render(out.data(), n);
    frames += n;
  }
  return 0;
}
