// xmkit_play.h: a handle rendered on the sound system's thread into the SDL audio device.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "kit/api/handle.h"
#include "kit/host_seam.h"
#include "xmkit/xmkit_play.h"

struct xmkit_player {
  xmkit* handle = nullptr;
  host::SdlAudio audio;
  std::mutex mutex;  // the handle, between the device's thread and the caller's
  int bufferFrames = 1024;
  bool paused = false;
  std::uint64_t silentAfterEnd = 0;  // frames of silence handed over since the song ended
};

namespace {

void pull(void* user, std::int16_t* out, int frames) {
  auto* player = static_cast<xmkit_player*>(user);
  std::lock_guard<std::mutex> lock(player->mutex);
  std::size_t done = 0;
  if (!player->paused && !player->handle->ended)
    done = xmkit_render_int16(player->handle, out, static_cast<std::size_t>(frames));
  std::memset(out + 2 * done, 0, (static_cast<std::size_t>(frames) - done) * 2 * sizeof(std::int16_t));
  if (player->handle->ended) player->silentAfterEnd += static_cast<std::size_t>(frames) - done;
}

}  // namespace

extern "C" {

xmkit_player* xmkit_play(xmkit* handle) {
  if (!handle) return nullptr;
  if (!handle->module) {
    kit::api::fail(*handle, XMKIT_ERROR_NO_MODULE, "no module loaded");
    return nullptr;
  }
  auto* player = new (std::nothrow) xmkit_player;
  if (!player) {
    kit::api::fail(*handle, XMKIT_ERROR_MEMORY, "out of memory");
    return nullptr;
  }
  player->handle = handle;
  host::SdlAudioSpec obtained;
  std::string error;
  const host::SdlAudioSpec wanted{static_cast<int>(handle->rate), 2, 1024};
  if (!player->audio.open(wanted, pull, player, &obtained, &error)) {
    delete player;
    kit::api::fail(*handle, XMKIT_ERROR_DEVICE, "no sound device: " + error);
    return nullptr;
  }
  player->bufferFrames = obtained.bufferFrames;
  kit::api::succeed(*handle);
  player->audio.start();
  return player;
}

int xmkit_player_done(xmkit_player* player) {
  if (!player) return 1;
  std::lock_guard<std::mutex> lock(player->mutex);
  // The device has played the last buffer with sound in it once it has taken two more.
  return player->handle->ended && player->silentAfterEnd >= 2 * std::uint64_t(player->bufferFrames) ? 1 : 0;
}

xmkit_error xmkit_player_position(xmkit_player* player, xmkit_position* position) {
  if (!player || !position) return XMKIT_ERROR_ARGUMENT;
  std::lock_guard<std::mutex> lock(player->mutex);
  const xmkit_error result = xmkit_get_position(player->handle, position);
  // The device holds a buffer that is not heard yet; after the end, the silence handed over
  // takes its place.
  const std::uint64_t buffer = std::uint64_t(player->bufferFrames);
  const std::uint64_t held = std::min<std::uint64_t>(position->frame, buffer - std::min(buffer, player->silentAfterEnd));
  position->frame -= held;
  position->seconds = double(position->frame) / player->handle->rate;
  return result;
}

void xmkit_player_pause(xmkit_player* player, int paused) {
  if (!player) return;
  std::lock_guard<std::mutex> lock(player->mutex);
  player->paused = paused != 0;
}

void xmkit_player_close(xmkit_player* player) {
  if (!player) return;
  player->audio.close();  // no pull runs after this
  delete player;
}

}  // extern "C"
