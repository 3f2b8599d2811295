#pragma once
// The last three phases: the interlude picture, the greetings flasher and the end picture.
#include <cstdint>

#include "gfx/vga.h"

extern std::uint8_t GreetingsPalette[kPaletteBytes];
extern std::uint8_t InterludePalette[kPaletteBytes];
extern std::uint8_t EndPalette[kPaletteBytes];

// The sync values that end them: the interlude and the end picture fade in until a 12, the
// greetings flash until a 14.
constexpr std::uint32_t kFadeInEndSync = 12;
constexpr std::uint32_t kGreetingsEndSync = 14;

void runInterlude();
void runGreetings();
void runEndPicture();

// One frame of the greetings flasher: counts a new sync-13 row into `count`/`lastRow`, copies the
// sharp quarter of the current greeting into `back` and blurs the other three quarters.
void greetingsFrame(std::uint8_t* back, std::int32_t& count, std::int32_t& lastRow);
