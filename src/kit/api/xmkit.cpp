// xmkit's C API (xmkit/xmkit.h) over the loader and the replayer. No exception leaves a call: each
// becomes an error code on the handle.
#include "xmkit/xmkit.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "host/pc/input_file.h"
#include "kit/api/handle.h"
#include "kit/format/xm.h"

using namespace kit::api;

namespace {

constexpr std::uint32_t kMaxGain = 10000;

const char* const kNullHandle = "no handle (null)";

// Three decimals for error messages, so 12.3456 becomes "12.346"; snprintf cuts the text at the
// buffer's end rather than running past it.
std::string seconds3(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Runs `body` on a handle that exists; a null one and a throw become errors.
template <typename Body>
xmkit_error guarded(xmkit* handle, Body&& body) {
  // A null handle has nowhere to keep an error, so the code is only returned; xmkit_last_error and
  // xmkit_error_message give the matching answer for null.
  if (!handle) return XMKIT_ERROR_ARGUMENT;
  try {
    return body(*handle);
  } catch (const std::bad_alloc&) {
    return fail(*handle, XMKIT_ERROR_MEMORY, "out of memory");
  }
}

// Leaves the handle's error alone when a module is there; the caller's own succeed or fail settles
// it.
xmkit_error needModule(xmkit& handle) {
  return handle.module ? XMKIT_OK : fail(handle, XMKIT_ERROR_NO_MODULE, "no module loaded");
}

// Nothing on the handle but its error changes until the loader has succeeded, so a bad file leaves
// the previous module playing where it was. `name` only prefixes the error text and is empty for a
// load from memory.
xmkit_error adopt(xmkit& handle, const std::uint8_t* data, std::size_t size, const std::string& name) {
  std::string error, missing;
  kit::ModulePtr module = kit::loadXm(data, size, &error, &missing);
  if (!module) return fail(handle, XMKIT_ERROR_FORMAT, name.empty() ? error : name + ": " + error);
  handle.module = std::shared_ptr<const kit::Module>(module.release(), kit::ModuleDeleter{});
  handle.warning = missing;
  // Both measured lengths belong to the module just replaced; kept, they would give seeks and
  // xmkit_get_info the old song's length.
  handle.endFrame.reset();
  handle.onePass.reset();
  restart(handle);
  return succeed(handle);
}

// Goes on from the same time in the song after a change of rate or interpolation.
xmkit_error replay(xmkit& handle, double seconds) {
  // With no module the new setting is simply stored; restart hands it to the player at the next
  // load.
  if (!handle.module) return succeed(handle);
  // The lengths are counted in frames, so a new rate makes them wrong: 10 s is 441000 frames at
  // 44100 but 480000 at 48000.
  handle.endFrame.reset();
  handle.onePass.reset();
  restart(handle);
  // The fresh player starts at frame 0 and is run forward to the old time without output, so the
  // sync callback isn't called again for what was already played.
  renderFrames(handle, nullptr, nullptr, static_cast<std::uint64_t>(std::llround(seconds * handle.rate)));
  return succeed(handle);
}

// Shared by both sample formats. The error code stays on the handle, since the caller gets only a
// frame count. With 100 frames left, a request for 256 returns 100 and succeeds, and the next
// returns 0 with XMKIT_ERROR_ENDED. A request for exactly 100 doesn't notice the end yet: the next
// one returns 0, succeeds and marks the song ended.
template <typename Sample>
std::size_t render(xmkit* handle, Sample* out, std::size_t frames) {
  std::size_t done = 0;
  guarded(handle, [&](xmkit& h) {
    if (needModule(h) != XMKIT_OK) return h.error;
    if (!out) return fail(h, XMKIT_ERROR_ARGUMENT, "no buffer (null)");
    if (h.ended) return fail(h, XMKIT_ERROR_ENDED, "the song has ended");
    // The sample's size picks which of renderFrames' two buffers is filled; the other stays null.
    if constexpr (sizeof(Sample) == sizeof(float)) done = renderFrames(h, out, nullptr, frames);
    else done = renderFrames(h, nullptr, out, frames);
    return succeed(h);
  });
  return done;
}

}  // namespace

extern "C" {

std::uint32_t xmkit_version(void) { return XMKIT_VERSION; }
const char* xmkit_version_string(void) { return "1.0.0"; }

const char* xmkit_error_string(xmkit_error error) {
  switch (error) {
    case XMKIT_OK: return "no error";
    case XMKIT_ERROR_ARGUMENT: return "bad argument";
    case XMKIT_ERROR_FILE: return "cannot read the file";
    case XMKIT_ERROR_FORMAT: return "not a module that can be played";
    case XMKIT_ERROR_MEMORY: return "out of memory";
    case XMKIT_ERROR_NO_MODULE: return "no module loaded";
    case XMKIT_ERROR_ENDED: return "the song has ended";
    case XMKIT_ERROR_RANGE: return "past the end of the song";
    case XMKIT_ERROR_DEVICE: return "no sound device";
  }
  // Reached when a caller passes a number that is none of the codes above.
  return "unknown error";
}

// Returns null when the handle itself can't be allocated.
xmkit* xmkit_new(void) { return new (std::nothrow) xmkit; }
void xmkit_free(xmkit* handle) { delete handle; }

xmkit_error xmkit_load_file(xmkit* handle, const char* path) {
  return guarded(handle, [&](xmkit& h) {
    if (!path) return fail(h, XMKIT_ERROR_ARGUMENT, "no path (null)");
    std::string why;
    const auto bytes = host::readRegularFile(path, kit::kMaxModuleBytes, &why);
    if (!bytes) return fail(h, XMKIT_ERROR_FILE, why);
    return adopt(h, bytes->data(), bytes->size(), path);
  });
}

xmkit_error xmkit_load_memory(xmkit* handle, const void* data, std::size_t size) {
  return guarded(handle, [&](xmkit& h) {
    // Null with size 0 passes here and is left to the loader to judge.
    if (!data && size) return fail(h, XMKIT_ERROR_ARGUMENT, "no data (null)");
    if (size > kit::kMaxModuleBytes) return fail(h, XMKIT_ERROR_FILE, "larger than any module (" + std::to_string(size) + " bytes)");
    return adopt(h, static_cast<const std::uint8_t*>(data), size, "");
  });
}

// The text lives in the handle and holds only until the next load or xmkit_free.
const char* xmkit_load_warning(const xmkit* handle) { return handle ? handle->warning.c_str() : ""; }

xmkit_error xmkit_set_rate(xmkit* handle, std::uint32_t rate) {
  return guarded(handle, [&](xmkit& h) {
    if (rate < XMKIT_MIN_RATE || rate > XMKIT_MAX_RATE)
      return fail(h, XMKIT_ERROR_ARGUMENT, "rate " + std::to_string(rate) + " is not 8000..384000");
    // Taken with the old rate, before it is overwritten: frame 88200 at 44100 is 2 s, which replay
    // turns into frame 96000 at 48000.
    const double seconds = double(h.frame) / h.rate;
    h.rate = rate;
    return replay(h, seconds);
  });
}

xmkit_error xmkit_set_interpolation(xmkit* handle, xmkit_interpolation interpolation) {
  return guarded(handle, [&](xmkit& h) {
    switch (interpolation) {
      case XMKIT_INTERPOLATION_NONE: h.interpolation = kit::Interpolation::None; break;
      case XMKIT_INTERPOLATION_LINEAR: h.interpolation = kit::Interpolation::Linear; break;
      case XMKIT_INTERPOLATION_CUBIC: h.interpolation = kit::Interpolation::Cubic; break;
      default: return fail(h, XMKIT_ERROR_ARGUMENT, "no such interpolation");
    }
    return replay(h, double(h.frame) / h.rate);
  });
}

xmkit_error xmkit_set_loops(xmkit* handle, int loops) {
  return guarded(handle, [&](xmkit& h) {
    if (loops < XMKIT_LOOP_FOREVER) return fail(h, XMKIT_ERROR_ARGUMENT, "loops below -1");
    h.loops = loops;
    // Applied to the running player, so the position is kept; restart sets the same rule on a new
    // one.
    if (h.player) h.player->setLooping(loops != 0);
    // The full length depends on the loop count; onePass doesn't, and stays.
    h.endFrame.reset();
    return succeed(h);
  });
}

xmkit_error xmkit_set_gain(xmkit* handle, std::uint32_t percent) {
  return guarded(handle, [&](xmkit& h) {
    if (percent > kMaxGain) return fail(h, XMKIT_ERROR_ARGUMENT, "gain above 10000 %");
    h.gain = percent;
    // Gain changes no tick's length, so neither a replay nor a new measurement is needed.
    if (h.player) h.player->setAmplification(percent);
    return succeed(h);
  });
}

std::size_t xmkit_render_int16(xmkit* handle, std::int16_t* out, std::size_t frames) { return render(handle, out, frames); }
std::size_t xmkit_render_float(xmkit* handle, float* out, std::size_t frames) { return render(handle, out, frames); }
int xmkit_ended(const xmkit* handle) { return handle && handle->ended ? 1 : 0; }

xmkit_error xmkit_seek_time(xmkit* handle, double seconds) {
  return guarded(handle, [&](xmkit& h) {
    if (needModule(h) != XMKIT_OK) return h.error;
    // Written as a negated comparison so that NaN is refused along with negative times.
    if (!(seconds >= 0) || !std::isfinite(seconds)) return fail(h, XMKIT_ERROR_ARGUMENT, "not a time");
    const double frames = std::round(seconds * h.rate);
    if (h.loops != XMKIT_LOOP_FOREVER) {
      // Measured on the first seek that needs it, by running the whole song's ticks, then kept
      // until the module, rate, interpolation or loops change.
      if (!h.endFrame) h.endFrame = songFrames(h, h.loops);
      if (frames > double(*h.endFrame))
        return fail(h, XMKIT_ERROR_RANGE, "the song ends at " + seconds3(double(*h.endFrame) / h.rate) + " s");
    }
    const auto target = static_cast<std::uint64_t>(frames);
    // The player only runs forward, so an earlier target starts over; an ended song does too, as
    // renderFrames does nothing once `ended` is set. Restart zeroes h.frame, so the difference
    // below must be taken after it.
    if (target < h.frame || h.ended) restart(h);
    renderFrames(h, nullptr, nullptr, target - h.frame);
    return succeed(h);
  });
}

xmkit_error xmkit_seek_order(xmkit* handle, std::uint32_t order, std::uint32_t row) {
  return guarded(handle, [&](xmkit& h) {
    if (needModule(h) != XMKIT_OK) return h.error;
    const kit::Module& m = *h.module;
    if (order >= m.songLength) return fail(h, XMKIT_ERROR_RANGE, "the song has " + std::to_string(m.songLength) + " order positions");
    const std::uint32_t pattern = m.orders[order];
    // An order entry that names no stored pattern counts as 64 rows.
    const std::uint32_t rows = pattern < m.patterns.size() ? m.patterns[pattern].rows : 64;
    if (row >= rows) return fail(h, XMKIT_ERROR_RANGE, "order " + std::to_string(order) + " has " + std::to_string(rows) + " rows");
    // Played there from the order's first row, so what sounds on the row is what playing brings.
    const std::optional<std::uint64_t> songFrame = firstFrameOf(h, order, row);
    const double before = double(h.frame) / h.rate;
    restart(h);
    h.player->setPosition(order);
    // Sync events of the rows passed on the way are not delivered. On the wanted row the frame is
    // set first, because deliverSyncs passes it to the callback, and the tick is left unrendered
    // for the next render call to begin with.
    while (nextTick(h, false)) {
      if (h.player->order() == order && h.player->row() == row) {
        if (songFrame) h.frame = *songFrame;
        deliverSyncs(h);
        return succeed(h);
      }
      // Exactly the rest of this tick, so renderFrames never starts another one itself and the
      // loop gets to check each tick's row.
      renderFrames(h, nullptr, nullptr, h.leftInTick);
    }
    // A jump left the row out before the song came round.
    replay(h, before);
    // Must follow the replay, which clears the error when it succeeds.
    return fail(h, XMKIT_ERROR_RANGE, "order " + std::to_string(order) + " row " + std::to_string(row) + " is never played");
  });
}

xmkit_error xmkit_get_position(const xmkit* handle, xmkit_position* position) {
  if (!handle || !position) return XMKIT_ERROR_ARGUMENT;
  *position = {};
  position->frame = handle->frame;
  position->seconds = double(handle->frame) / handle->rate;
  if (handle->player) {
    position->order = handle->player->order();
    position->row = handle->player->row();
    // The remainder keeps the index below 256 whatever order the player reports.
    position->pattern = handle->module->orders[position->order % 256];
    position->loops = handle->player->timesLooped();
  }
  return XMKIT_OK;
}

xmkit_error xmkit_get_info(const xmkit* handle, xmkit_info* info) {
  if (!handle || !info) return XMKIT_ERROR_ARGUMENT;
  *info = {};
  if (!handle->module) return XMKIT_ERROR_NO_MODULE;
  const kit::Module& m = *handle->module;
  auto& h = const_cast<xmkit&>(*handle);  // the measured length is kept, as a cache
  // One pass whatever the handle's loops, measured by running ticks, so the first call after a
  // load or a rate change costs more than later ones.
  if (!h.onePass) h.onePass = songFrames(h, 0);
  // Title and tracker point into the module's own strings, so a caller who needs them past the
  // next load or xmkit_free must copy them.
  info->title = m.name.c_str();
  info->tracker = m.tracker.c_str();
  info->channels = m.channels;
  info->instruments = static_cast<std::uint32_t>(m.instruments.size());
  info->patterns = static_cast<std::uint32_t>(m.patterns.size());
  info->orders = m.songLength;
  info->seconds = double(*h.onePass) / h.rate;
  return XMKIT_OK;
}

xmkit_error xmkit_set_sync_callback(xmkit* handle, xmkit_sync_callback callback, void* user) {
  return guarded(handle, [&](xmkit& h) {
    h.sync = callback;
    // A null callback turns delivery off and drops the user pointer with it.
    h.syncUser = callback ? user : nullptr;
    return succeed(h);
  });
}

xmkit_error xmkit_last_error(const xmkit* handle) { return handle ? handle->error : XMKIT_ERROR_ARGUMENT; }
// The pointer is into the handle's message, which the next call that sets or clears the error
// changes.
const char* xmkit_error_message(const xmkit* handle) { return handle ? handle->message.c_str() : kNullHandle; }

}  // extern "C"
