#pragma once
// VGA display, palette and keyboard operations, over the machine stand-ins of src/host.
#include <cstdint>

#include "host/pc/machine.h"

constexpr int kPaletteBytes = host::kDacBytes;  // 256 entries of (red, green, blue), each 0..63
using Palette = std::uint8_t*;

extern std::uint8_t* displayMemory;  // 64,000 bytes of the emulated adapter
extern std::uint8_t* defaultPalette; // allocated on first use, never released
extern std::uint8_t* paletteCopy;
extern const std::uint8_t* paletteSource;
extern std::uint8_t lastKeyScan;
extern std::uint8_t lastKeyChar;

// Allocates defaultPalette (768 zero bytes) if it does not exist yet.
std::uint8_t* ensureDefaultPalette();

void setVideoMode(std::uint8_t mode);
void presentFrame(const std::uint8_t* source);
void clearDisplay();

void setPalette(const std::uint8_t* palette);
void setPaletteScaled(const std::uint8_t* palette, std::uint8_t first, std::uint8_t last, float factor);
void stepPaletteToward(const std::uint8_t* target);
void brightenPalette(std::uint8_t amount);
void setWhitePalette();
void rememberPalette(const std::uint8_t* palette);

bool keyWaiting();
std::uint8_t pollKey();
void flushKeyboard();

// Lets the machine run while a loop of the show waits without presenting a frame: real time
// yields the CPU briefly, virtual time moves the clock a small step. Called by keyWaiting and by
// every loop that spins on TickCounter or MusicSync.
void idlePoll();

// Writes DAC entry `index` through the adapter's write index and data ports.
void writeDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
