// The browser's audio output as the kit's real-time device: none; the page plays the sound
// through the clock's pacing instead (see pace in host.cpp).
#include "host/audio_device.h"

namespace host {

bool audioDevicePresent() { return false; }

std::unique_ptr<AudioDevice> openAudioDevice(const AudioFormat&, std::string* error, PullTap) {
  if (error) *error = "no real-time audio device in the browser";
  return nullptr;
}

}  // namespace host
