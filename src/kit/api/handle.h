#pragma once
// What an xmkit handle holds: the module, its replayer at the play position, the settings, and the
// last error. One thread at a time uses a handle; nothing here is shared between handles but the
// module data, which nothing changes.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/format/module.h"
#include "kit/replay/player.h"
#include "xmkit/xmkit.h"

struct xmkit {
  std::shared_ptr<const kit::Module> module;
  std::string warning;  // what a file cut short lacked
  xmkit_error error = XMKIT_OK;
  std::string message;

  std::uint32_t rate = 44100;
  kit::Interpolation interpolation = kit::Interpolation::Linear;
  int loops = 0;
  std::uint32_t gain = 100;
  xmkit_sync_callback sync = nullptr;
  void* syncUser = nullptr;

  std::unique_ptr<kit::Player> player;
  std::uint32_t leftInTick = 0;  // frames of the current tick not rendered yet
  std::uint64_t frame = 0;       // song frames rendered (or passed over by a seek)
  bool ended = false;
  std::vector<kit::SyncEvent> tickSyncs;  // the current tick's, delivered once it is part of the song
  std::vector<float> scratch;             // what a seek passes over
  std::optional<std::uint64_t> endFrame;  // the song's length in frames with `loops`, once known
  std::optional<std::uint64_t> onePass;   // ... played once
};

namespace kit::api {

// Sets the handle's error and returns its code. Inline: the device player's library sets them too.
inline xmkit_error fail(xmkit& handle, xmkit_error code, std::string message) {
  handle.error = code;
  handle.message = std::move(message);
  return code;
}
inline xmkit_error succeed(xmkit& handle) {
  handle.error = XMKIT_OK;
  handle.message.clear();
  return XMKIT_OK;
}

// A fresh replayer at the song's start with the handle's settings.
void restart(xmkit& handle);
// Renders `frames` frames into `out` (null: passed over, no sync callbacks) and returns how many
// the song had.
std::size_t renderFrames(xmkit& handle, float* out, std::int16_t* out16, std::size_t frames);
// Runs the next tick; false (and `ended`) when the song has ended.
bool nextTick(xmkit& handle, bool deliverSyncs);
void deliverSyncs(xmkit& handle);

// The song's length in frames at the handle's rate played `loops` more times after the first (a
// song that never comes round: an hour a play), from ticks alone.
std::uint64_t songFrames(const xmkit& handle, int loops);
// The frame at which the song, played from its start, first reaches `order` and `row`.
std::optional<std::uint64_t> firstFrameOf(const xmkit& handle, std::uint32_t order, std::uint32_t row);

// The show's runtime (kit.h) plays a handle through these rather than xmkit_render_*: it mixes up
// to sixteen plays, and a tick's sync events must be on the output stream's clock before that
// tick's first frame is mixed, also for a tick that starts on the very frame mixing reached,
// where xmkit_render_* runs a tick only once one of its frames is asked for. Its plays never end
// either: a song played once (loops 0) stands silent once it comes round, its voices ramped out,
// and goes on from a new song position. The handle's loops, gain and sync callback hold as for
// the public calls.

// Gives `to`, a handle fresh from xmkit_new, the module loaded into `from` (the data shared,
// nothing copied), at its start.
void shareModule(xmkit& to, const xmkit& from);
// Runs the next tick, hands its sync events to the handle's callback and returns its frames.
std::uint32_t runtimeTick(xmkit& handle);
// Mixes `frames` frames as the last tick left the voices.
void runtimeMix(xmkit& handle, std::int16_t* out, std::uint32_t frames);
// From the next row on, that order position at row 0, the voices sounding on (as a pattern jump).
void runtimeJump(xmkit& handle, std::uint32_t order);

}  // namespace kit::api
