#pragma once
// The fixed sequence of the show's phases, driven by the music's sync values.
#include <cstdint>

#include "effects/closing.h"

// The show's music, and the order position the skip-ahead run (`fastlane`) starts it at.
constexpr const char* kShowMusic = "data\\zemba.xm";
constexpr std::uint32_t kFastlanePosition = 9;
// The sync values that end the phases after the tunnel (interlude, greetings, end picture), in
// the order they come.
constexpr std::uint32_t kClosingSyncs[] = {kFadeInEndSync, kGreetingsEndSync, kFadeInEndSync};

// The title picture (the first picture of the show), as the recording's cover.
constexpr const char* kTitlePicture = "data\\design1.pcx";

// The title a viewer sees for the phase the show logs as `phase` (a recording's chapter), or
// nullptr for a step within a phase.
const char* chapterTitle(const char* phase);

// Never returns.
[[noreturn]] void runTimeline(int argc, char** argv);
