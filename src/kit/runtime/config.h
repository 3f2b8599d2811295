#pragma once
// The kit's settings: which output device, the mixing rate and mono or stereo. mixStartup resets
// them to the defaults (the program's options, else the environment); the menu changes them.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "kit/kit.h"

namespace kit {

struct Settings {
  DeviceChoice device = DeviceChoice::Auto;
  int rate = 44100;
  bool stereo = true;
};

// The defaults read from MIXER_SOUND and MIXER_RATE (a bad value leaves the built-in default).
KitDefaults defaultsFromEnvironment();

// The menu on the console: reads the answers from `in`, writes through the console. Returns
// true when the settings were changed.
bool runConfigMenu(Settings& settings, std::FILE* in);

}  // namespace kit
