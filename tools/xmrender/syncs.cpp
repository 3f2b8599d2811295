// --syncs: each sync event as a line on standard error, as the render meets it.
#include <cstdio>

#include "xmrender.h"

namespace xmrender {
namespace {

void printSync(void* user, std::uint32_t value, std::uint32_t order, std::uint32_t row, std::uint32_t channel,
               std::uint64_t frame) {
  const auto& lines = *static_cast<const SyncLines*>(user);
  std::fprintf(stderr, "sync %.3f %u %u %u %u\n", double(frame - lines.firstFrame) / lines.rate, order, row, channel, value);
}

}  // namespace

void SyncLines::listOn(xmkit* song) {
  xmkit_position at;
  xmkit_get_position(song, &at);
  firstFrame = at.frame;
  xmkit_set_sync_callback(song, printSync, this);
}

}  // namespace xmrender
