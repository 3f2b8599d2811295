// Loading a module through the kit's API: a DOS file name read into an xmkit handle, whose plays
// are the runtime's music sources.
#include <cstdio>
#include <memory>

#include "kit/api/handle.h"
#include "kit/format/xm.h"
#include "kit/host_seam.h"
#include "kit/kit.h"
#include "kit/runtime/runtime.h"

namespace kit {
namespace {

// One play: a handle of its own, run tick by tick (kit/api/handle.h says why not by
// xmkit_render_int16), its syncs through the handle's callback.
class HandleSource final : public MusicSource {
 public:
  explicit HandleSource(XmkitPtr handle) : handle_(std::move(handle)) {
    xmkit_set_sync_callback(handle_.get(), &HandleSource::onSync, this);
  }
  std::uint32_t tick(std::vector<SyncEvent>& syncs) override {
    syncs_ = &syncs;
    const std::uint32_t frames = api::runtimeTick(*handle_);
    syncs_ = nullptr;
    return frames;
  }
  void render(std::int16_t* out, std::uint32_t frames) override { api::runtimeMix(*handle_, out, frames); }
  // Played once is loops 0: the handle's replayer stops where the song comes round.
  void setLooping(bool loop) override { xmkit_set_loops(handle_.get(), loop ? XMKIT_LOOP_FOREVER : 0); }
  void setPosition(std::uint32_t order) override { api::runtimeJump(*handle_, order); }
  void setAmplification(std::uint32_t percent) override { xmkit_set_gain(handle_.get(), percent); }

 private:
  static void onSync(void* user, std::uint32_t value, std::uint32_t order, std::uint32_t row, std::uint32_t channel,
                     std::uint64_t /*frame*/) {
    auto* self = static_cast<HandleSource*>(user);
    if (self->syncs_) self->syncs_->push_back(SyncEvent{static_cast<std::uint8_t>(value), order, row, channel});
  }

  XmkitPtr handle_;
  std::vector<SyncEvent>* syncs_ = nullptr;
};

}  // namespace

SourceFactory handleSourceFactory(XmkitPtr loaded) {
  std::shared_ptr<const xmkit> module(loaded.release(), XmkitFree{});
  return [module](std::uint32_t sampleRate) -> std::unique_ptr<MusicSource> {
    XmkitPtr play(xmkit_new());
    if (!play || xmkit_set_rate(play.get(), sampleRate) != XMKIT_OK) return nullptr;
    api::shareModule(*play, *module);
    return std::make_unique<HandleSource>(std::move(play));
  };
}

}  // namespace kit

extern "C" MixModule* mixLoadModule(const char* fileName) {
  if (!fileName) return nullptr;
  std::string error;
  auto bytes = host::readDosFile(fileName, kit::kMaxModuleBytes, &error);
  if (!bytes) {
    std::fprintf(stderr, "MIXER: cannot load %s: %s\n", fileName, error.c_str());
    return nullptr;
  }
  kit::XmkitPtr module(xmkit_new());
  if (!module) {
    std::fprintf(stderr, "MIXER: %s: out of memory\n", fileName);
    return nullptr;
  }
  if (xmkit_load_memory(module.get(), bytes->data(), bytes->size()) != XMKIT_OK) {
    std::fprintf(stderr, "MIXER: %s: %s\n", fileName, xmkit_error_message(module.get()));
    return nullptr;
  }
  if (*xmkit_load_warning(module.get()))
    std::fprintf(stderr, "MIXER: %s: %s; playing what is there\n", fileName, xmkit_load_warning(module.get()));
  return kit::adoptModule(kit::handleSourceFactory(std::move(module)));
}
