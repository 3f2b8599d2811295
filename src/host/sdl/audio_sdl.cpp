#include "host/sdl/audio_sdl.h"

#include <SDL.h>

namespace host {
namespace {

void ignoreAlsaComplaint(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library prints its own complaints on standard error (eight lines of them on a machine
// without a sound card) when SDL tries it; the kit says in one line of its own that the show
// plays silently. SDL loads the same library, so the handler set here is the one it meets. The
// library stays loaded for that.
void quietAlsa() {
  static const bool done = [] {
    void* alsa = SDL_LoadObject("libasound.so.2");  // none on Windows: nothing to quieten there
    if (!alsa) return true;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(SDL_LoadFunction(alsa, "snd_lib_error_set_handler"))) set(ignoreAlsaComplaint);
    return true;
  }();
  (void)done;
}

}  // namespace

bool sdlAudioPresent() { return !sdlAudioDriver().empty(); }

std::string sdlAudioDriver() {
  quietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return "";
  const char* name = SDL_GetCurrentAudioDriver();
  std::string driver = name ? name : "";
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return driver;
}

SdlAudio::~SdlAudio() { close(); }

void SdlAudio::onPull(void* self, std::uint8_t* stream, int bytes) {
  auto* audio = static_cast<SdlAudio*>(self);
  audio->pull_(audio->user_, reinterpret_cast<std::int16_t*>(stream), bytes / audio->frameBytes_);
}

bool SdlAudio::open(const SdlAudioSpec& wanted, AudioPull pull, void* user, SdlAudioSpec* obtained,
                    std::string* error) {
  close();
  quietAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  pull_ = pull;
  user_ = user;
  frameBytes_ = static_cast<int>(sizeof(std::int16_t)) * wanted.channels;
  SDL_AudioSpec want{};
  want.freq = wanted.rate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(wanted.channels);
  want.samples = static_cast<Uint16>(wanted.bufferFrames);
  want.callback = &SdlAudio::onPull;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No format changes allowed: SDL converts, so the pull always gets the wanted format.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    if (error) *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  if (obtained) *obtained = SdlAudioSpec{wanted.rate, wanted.channels, have.samples};
  return true;
}

void SdlAudio::start() {
  if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

void SdlAudio::close() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);  // waits for a running pull to finish
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlAudio::lost() const { return device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED; }

}  // namespace host
