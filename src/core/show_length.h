#pragma once
// How long the show runs, in show time, worked out from its music before it starts: the
// replayer steps through the module without mixing until the sync values that end the last three
// phases (interlude, greetings, end picture) have come in that order. The end picture fades a step
// a tick, so the show ends at the first tick at or after the last of them (175.6875 s for the
// default music, whose closing 12 is heard at 175.680 s).
#include <optional>

// Seconds from the music's start to the show's end, the run that skips ahead (`fastlane`)
// starting at its song position; nothing when the module cannot be read or never gets there.
std::optional<double> expectedShowSeconds(bool fastlane, int sampleRate);
