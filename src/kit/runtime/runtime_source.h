#pragma once
// What the kit's runtime plays: a source of replayer ticks, their sync events and their audio.
// A play of a loaded module is one (an xmkit handle); tests drive the runtime with scripted ones.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kit/replay/player.h"
#include "xmkit/xmkit.h"

namespace kit {

class MusicSource {
 public:
  virtual ~MusicSource() = default;
  // Runs one tick, appends the sync events of a row that starts on it, and returns how many
  // frames the tick lasts.
  virtual std::uint32_t tick(std::vector<SyncEvent>& syncs) = 0;
  // Mixes `frames` stereo frames (L R interleaved) as the last tick left the voices.
  virtual void render(std::int16_t* out, std::uint32_t frames) = 0;
  // True: the song comes round for ever; false: it is played once, then silence.
  virtual void setLooping(bool loop) = 0;
  virtual void setPosition(std::uint32_t order) = 0;  // that order position, row 0, from the next row
  virtual void setAmplification(std::uint32_t percent) = 0;
};

// Makes a fresh source of one module for a play at the given mixing rate.
using SourceFactory = std::function<std::unique_ptr<MusicSource>(std::uint32_t sampleRate)>;

struct XmkitFree {
  void operator()(xmkit* handle) const { xmkit_free(handle); }
};
using XmkitPtr = std::unique_ptr<xmkit, XmkitFree>;

// The plays of the module loaded into `loaded`: each an xmkit handle of its own on that module.
SourceFactory handleSourceFactory(XmkitPtr loaded);

}  // namespace kit

// A module as the kit's API hands it out.
struct MixModule {
  kit::SourceFactory makeSource;
};
