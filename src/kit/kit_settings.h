#pragma once
// The kit's sound settings as a C++ program sets them (kit.h is the API): which output device,
// the mixing rate, mono or stereo, and their spellings for options and environment variables.
#include <optional>
#include <string>

namespace kit {

enum class DeviceChoice { Auto, Sdl, None };

constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

// Parses "auto", "sdl" or "none"; nothing otherwise.
std::optional<DeviceChoice> parseDeviceChoice(const std::string& text);
// The spelling parseDeviceChoice takes.
const char* deviceChoiceName(DeviceChoice choice);
// Parses a mixing rate within kMinRate..kMaxRate; nothing otherwise.
std::optional<int> parseRate(const std::string& text);

struct SoundSettings {
  DeviceChoice device = DeviceChoice::Auto;
  int rate = 44100;
  bool stereo = true;
};

// The settings mixStartup resets the kit to. The program sets them from its options (--sound,
// --rate); otherwise the environment's MIXER_SOUND and MIXER_RATE, else auto / 44100 / stereo.
void setKitDefaults(const SoundSettings& defaults);
SoundSettings kitDefaults();

// What the program's options chose, each over the environment's value.
struct SoundChoices {
  std::optional<DeviceChoice> device;
  std::optional<int> rate;
};
// kitDefaults with `given` over them; a value in the environment that is not taken is said with
// the one used in its place.
SoundSettings kitDefaults(const SoundChoices& given);

}  // namespace kit
