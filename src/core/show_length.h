#pragma once
// How long the show runs, in show time, worked out from its music before it starts: the
// replayer steps through the module without mixing until the sync values that end the last three
// phases (interlude, greetings, end picture) have come in that order.
#include <optional>

// Seconds from the music's start to the show's end, the run that skips ahead (`fastlane`)
// starting at its song position; nothing when the module cannot be read or never gets there.
std::optional<double> expectedShowSeconds(bool fastlane, int sampleRate);
