// Loading a module through the kit's API: a DOS file name, the XM loader, and the replayer as the
// runtime's music source.
#include <cstdio>
#include <memory>

#include "kit/format/xm.h"
#include "kit/host_seam.h"
#include "kit/kit.h"
#include "kit/replay/player.h"
#include "kit/runtime/runtime.h"

namespace kit {
namespace {

class PlayerSource final : public MusicSource {
 public:
  // The player is built on *module_, so module_ must stay declared before player_: it is then set
  // up first and destroyed last. The handler captures this, so the object must not be moved or
  // copied.
  PlayerSource(std::shared_ptr<const Module> module, std::uint32_t sampleRate)
      : module_(std::move(module)), player_(*module_, sampleRate) {
    player_.setSyncHandler([this](const SyncEvent& event) {
      if (syncs_) syncs_->push_back(event);
    });
  }
  std::uint32_t tick(std::vector<SyncEvent>& syncs) override {
    // The list is borrowed for this one tick. Outside it syncs_ is null, and the handler drops
    // whatever the player reports then.
    syncs_ = &syncs;
    const std::uint32_t frames = player_.tick();
    syncs_ = nullptr;
    // Runtime::runTick adds this frame count to the play's position to place the next tick.
    return frames;
  }
  void render(std::int16_t* out, std::uint32_t frames) override { player_.render(out, frames); }
  void setLooping(bool loop) override { player_.setLooping(loop); }
  void setPosition(std::uint32_t order) override { player_.setPosition(order); }
  void setAmplification(std::uint32_t percent) override { player_.setAmplification(percent); }

 private:
  std::shared_ptr<const Module> module_;  // shared by every play of the module
  Player player_;
  std::vector<SyncEvent>* syncs_ = nullptr;
};

}  // namespace

SourceFactory playerSourceFactory(ModulePtr module) {
  // Shared ownership lets several plays use one module, each with a player of its own. The module
  // is freed when the factory and the last source made from it are gone.
  std::shared_ptr<const Module> shared(module.release(), ModuleDeleter{});
  return [shared](std::uint32_t sampleRate) { return std::make_unique<PlayerSource>(shared, sampleRate); };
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
  std::string missing;
  kit::ModulePtr module = kit::loadXm(bytes->data(), bytes->size(), &error, &missing);
  if (!module) {
    std::fprintf(stderr, "MIXER: %s: %s\n", fileName, error.c_str());
    return nullptr;
  }
  // Missing parts are not a failure: the message is printed and loading goes on.
  if (!missing.empty()) std::fprintf(stderr, "MIXER: %s: %s; playing what is there\n", fileName, missing.c_str());
  // Before mixStartup this returns null, and the module is freed along with the factory.
  return kit::adoptModule(kit::playerSourceFactory(std::move(module)));
}
