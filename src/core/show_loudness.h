#pragma once
// How loud the show's sound is, measured before it starts on the whole show's own mix (the
// music from its start, or from the skip, to the show's end), so that every recording of the
// show, one that seeks included, is given the same gain and so the same sound from its moment on.
#include <optional>

struct ShowLoudness {
  double integratedLufs;
  double truePeakDb;
};

// Nothing when the module cannot be read or the show's end is not found in it.
std::optional<ShowLoudness> measureShowLoudness(bool fastlane, int sampleRate);
