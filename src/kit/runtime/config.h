#pragma once
// The kit's settings: which output device, the mixing rate and mono or stereo. mixStartup resets
// them to the defaults (the program's options, else the environment); the menu changes them.
#include <cstdio>

#include "kit/kit_settings.h"

namespace kit {

// The defaults read from MIXER_SOUND and MIXER_RATE, under what `given` chose: a bad value leaves
// the given one, else the built-in default, and says which.
SoundSettings defaultsFromEnvironment(const SoundChoices& given = {});

// The menu on the console: reads the answers from `in`, writes through the console. Returns
// true when the settings were changed.
bool runConfigMenu(SoundSettings& settings, std::FILE* in);

}  // namespace kit
