// Rendering a handle's song: ticks, their sync events, the end after the chosen loops, and the
// scans from ticks alone that measure the song.
#include <algorithm>

#include "kit/api/handle.h"

namespace kit::api {
namespace {

// A song that never comes round is measured this far a play (as xmrender renders at most).
constexpr std::uint64_t kLongestPassSeconds = 3600;

bool songOver(const Player& player, int loops) {
  return player.ended() || (loops >= 0 && player.timesLooped() > static_cast<std::uint32_t>(loops));
}


}  // namespace

void restart(xmkit& handle) {
  handle.player = std::make_unique<Player>(*handle.module, handle.rate, handle.interpolation);
  // Played once, the replayer itself stops where the song comes round (the same row at which
  // the loop count ends it), so that its voices ramp out for what plays on after the end.
  handle.player->setLooping(handle.loops != 0);
  handle.player->setAmplification(handle.gain);
  handle.player->setSyncHandler([&handle](const SyncEvent& event) { handle.tickSyncs.push_back(event); });
  handle.leftInTick = 0;
  handle.frame = 0;
  handle.ended = false;
  handle.tickSyncs.clear();
}

void deliverSyncs(xmkit& handle) {
  if (!handle.sync) return;
  for (const SyncEvent& e : handle.tickSyncs) handle.sync(handle.syncUser, e.value, e.order, e.row, e.channel, handle.frame);
}

bool nextTick(xmkit& handle, bool deliver) {
  handle.tickSyncs.clear();
  const std::uint32_t frames = handle.player->tick();
  // The tick that comes round is not part of the song: nothing of it is heard.
  if (songOver(*handle.player, handle.loops)) {
    handle.ended = true;
    handle.tickSyncs.clear();
    return false;
  }
  handle.leftInTick = frames;
  if (deliver) deliverSyncs(handle);
  return true;
}

std::size_t renderFrames(xmkit& handle, float* out, std::int16_t* out16, std::size_t frames) {
  std::size_t done = 0;
  const bool heard = out || out16;
  while (done < frames && !handle.ended) {
    if (handle.leftInTick == 0) {
      if (!nextTick(handle, heard)) break;
      continue;
    }
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(handle.leftInTick, frames - done));
    if (out16) {
      handle.player->render(out16 + 2 * done, n);
    } else if (out) {
      handle.player->render(out + 2 * done, n);
    } else {
      handle.scratch.resize(2 * std::size_t(n));
      handle.player->render(handle.scratch.data(), n);
    }
    handle.leftInTick -= n;
    handle.frame += n;
    done += n;
  }
  return done;
}

void shareModule(xmkit& to, const xmkit& from) {
  to.module = from.module;
  to.warning = from.warning;
  restart(to);
}

std::uint32_t runtimeTick(xmkit& handle) {
  handle.tickSyncs.clear();
  const std::uint32_t frames = handle.player->tick();
  deliverSyncs(handle);
  handle.frame += frames;
  return frames;
}

void runtimeMix(xmkit& handle, std::int16_t* out, std::uint32_t frames) { handle.player->render(out, frames); }

void runtimeJump(xmkit& handle, std::uint32_t order) { handle.player->setPosition(order); }

std::uint64_t songFrames(const xmkit& handle, int loops) {
  Player player(*handle.module, handle.rate, handle.interpolation);
  player.setLooping(true);
  const std::uint64_t limit = kLongestPassSeconds * handle.rate * (static_cast<std::uint64_t>(loops) + 1);
  std::uint64_t frames = 0;
  while (frames < limit) {
    const std::uint32_t tick = player.tick();
    if (songOver(player, loops)) break;
    frames += tick;
  }
  return std::min(frames, limit);
}

std::optional<std::uint64_t> firstFrameOf(const xmkit& handle, std::uint32_t order, std::uint32_t row) {
  Player player(*handle.module, handle.rate, handle.interpolation);  // once through: looping or not
  const std::uint64_t limit = kLongestPassSeconds * handle.rate;
  std::uint64_t frames = 0;
  while (frames < limit) {
    const std::uint32_t tick = player.tick();
    if (songOver(player, 0)) return std::nullopt;
    if (player.order() == order && player.row() == row) return frames;
    frames += tick;
  }
  return std::nullopt;
}

}  // namespace kit::api
