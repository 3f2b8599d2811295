#pragma once
// The audio device through SDL2: a pull callback on SDL's audio thread asks for each buffer.
#include <cstdint>
#include <string>

namespace host {

// Fills `frames` interleaved 16-bit frames. Runs on SDL's audio thread: it must not block.
using AudioPull = void (*)(void* user, std::int16_t* out, int frames);

struct SdlAudioSpec {
  int rate = 44100;
  int channels = 2;
  int bufferFrames = 1024;  // frames per pull, the device's buffer
};

// True when SDL's audio subsystem starts with a working driver.
bool sdlAudioPresent();
// The name of the driver SDL picked, or "" when none works.
std::string sdlAudioDriver();

class SdlAudio {
 public:
  SdlAudio() = default;
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Opens the default output device with exactly the wanted format (SDL converts when the
  // hardware differs), paused. `obtained` gets the buffer size the device really uses.
  bool open(const SdlAudioSpec& wanted, AudioPull pull, void* user, SdlAudioSpec* obtained, std::string* error);
  void start();
  // Stops the device; no pull runs after this returns. Safe to call more than once.
  void close();
  // The device stopped on its own (it disappeared or its driver failed).
  bool lost() const;

 private:
  static void onPull(void* self, std::uint8_t* stream, int bytes);

  std::uint32_t device_ = 0;
  AudioPull pull_ = nullptr;
  void* user_ = nullptr;
  int frameBytes_ = 4;
};

}  // namespace host
