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

// The BIOS keyboard calls: they look at the buffer and let no time pass (keys come in while
// the machine runs: at presentFrame and in waitUntil).
bool keyWaiting();
std::uint8_t pollKey();
void flushKeyboard();

// Lets the machine run while the show waits without presenting a frame: real time yields the
// CPU briefly, virtual time moves the clock a small step; the sound kit delivers what fell due,
// keys come in and a stop request (Ctrl+C, a closed window) is taken there.
void idlePoll();

// The one way the show waits for the music or a key: until `done()` holds, each pass lets the
// machine run (idlePoll) after testing it, so no wait can spin without time moving on, and a stop
// ends the program from any wait. `eachPass` runs after each test that found it not done, before
// the machine runs (a fade drawn while waiting).
template <typename Done, typename EachPass>
void waitUntil(Done done, EachPass eachPass) {
  while (!done()) {
    eachPass();
    idlePoll();
  }
}
template <typename Done>
void waitUntil(Done done) {
  waitUntil(done, [] {});
}

// Writes DAC entry `index` through the adapter's write index and data ports.
void writeDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
