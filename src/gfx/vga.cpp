// Display, palette and keyboard operations of the show, over the emulated adapter and BIOS.
// Every palette access writes the entry's index first and never relies on the adapter's
// automatic advance after the third component.
#include "gfx/vga.h"

#include <cstring>

#include "base/tables.h"
#include "host/pc/machine.h"

namespace {

using host::kDacData;
using host::kDacReadIndex;
using host::kDacWriteIndex;
constexpr std::uint8_t kMaxComponent = 63;

void readDacEntry(int index, std::uint8_t rgb[3]) {
  host::portWrite(kDacReadIndex, static_cast<std::uint8_t>(index));
  rgb[0] = host::portRead(kDacData);
  rgb[1] = host::portRead(kDacData);
  rgb[2] = host::portRead(kDacData);
}

void writeDacTriple(int index, const std::uint8_t rgb[3]) {
  writeDacEntry(static_cast<std::uint8_t>(index), rgb[0], rgb[1], rgb[2]);
}

}  // namespace

std::uint8_t* displayMemory = host::displayMemory();
std::uint8_t* defaultPalette = nullptr;
std::uint8_t* paletteCopy = nullptr;
const std::uint8_t* paletteSource = nullptr;
std::uint8_t lastKeyScan = 0;
std::uint8_t lastKeyChar = 0;

std::uint8_t* ensureDefaultPalette() {
  if (!defaultPalette) defaultPalette = new std::uint8_t[kPaletteBytes]();
  return defaultPalette;
}

void setVideoMode(std::uint8_t mode) { host::setMode(mode); }

// The source must hold a full display of bytes. It is copied before the wait, so the new frame is
// already in display memory when the refresh comes.
void presentFrame(const std::uint8_t* source) {
  std::memcpy(displayMemory, source, host::kDisplayBytes);
  host::waitForRefresh();
}

void clearDisplay() { std::memset(displayMemory, 0, host::kDisplayBytes); }

void writeDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  host::portWrite(kDacWriteIndex, index);
  host::portWrite(kDacData, red);
  host::portWrite(kDacData, green);
  host::portWrite(kDacData, blue);
}

void setPalette(const std::uint8_t* palette) {
  ensureTables();
  for (int i = 0; i < 256; ++i) writeDacTriple(i, palette + 3 * i);
}

// The palette is indexed from entry 0, not from `first`. A factor of 1 or more copies entries
// unchanged and so never brightens; 0.5 turns 63 into 31.
void setPaletteScaled(const std::uint8_t* palette, std::uint8_t first, std::uint8_t last, float factor) {
  enum class Branch { Unscaled, Black, Scaled };
  // A factor that is not a number counts as no light, like 0.
  const Branch branch = factor >= 1.0f ? Branch::Unscaled : !(factor > 0.0f) ? Branch::Black : Branch::Scaled;
  // `last` is included, so the counter is an int: a byte could never pass 255 to end the loop.
  // Nothing is written when `first` is above `last`.
  for (int i = first; i <= last; ++i) {
    const std::uint8_t* entry = palette + 3 * i;
    std::uint8_t rgb[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
      if (branch == Branch::Unscaled) rgb[c] = entry[c];
      // A byte times a single-precision factor is exact in double; the cast truncates.
      else if (branch == Branch::Scaled) rgb[c] = static_cast<std::uint8_t>(static_cast<int>(entry[c] * static_cast<double>(factor)));
    }
    writeDacTriple(i, rgb);
  }
}

// The current colours are read back from the adapter, so a fade needs no buffer of its own. Each
// call moves a component by at most 1, and between values in 0..63 the target is reached within 63
// calls.
void stepPaletteToward(const std::uint8_t* target) {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t rgb[3];
    readDacEntry(i, rgb);
    for (int c = 0; c < 3; ++c) {
      const std::uint8_t t = target[3 * i + c];
      if (rgb[c] > t) --rgb[c];
      else if (rgb[c] < t) ++rgb[c];
    }
    writeDacTriple(i, rgb);
  }
}

void brightenPalette(std::uint8_t amount) {
  for (int i = 0; i < 256; ++i) {
    std::uint8_t rgb[3];
    readDacEntry(i, rgb);
    for (auto& c : rgb) {
      // The limit is applied to the wrapped sum: 60 + 10 = 70 becomes 63, but 60 + 200 = 260 wraps
      // to 4 and stays 4. From components up to 63, amounts up to 192 cannot wrap.
      const auto sum = static_cast<std::uint8_t>(c + amount);  // a byte, as the show forms it
      c = sum > kMaxComponent ? kMaxComponent : sum;
    }
    writeDacTriple(i, rgb);
  }
}

// This overwrites the shared default palette, including colours decodePcx stored there for a
// picture loaded without a palette of its own.
void setWhitePalette() {
  std::memset(ensureDefaultPalette(), kMaxComponent, kPaletteBytes);
  setPalette(defaultPalette);
}

// The copy keeps the colours as they are now, while paletteSource still points at the caller's
// bytes and shows later changes to them.
void rememberPalette(const std::uint8_t* palette) {
  ensureTables();
  if (!paletteCopy) paletteCopy = new std::uint8_t[kPaletteBytes]();
  paletteSource = palette;
  std::memcpy(paletteCopy, palette, kPaletteBytes);
}

// The key stays in the buffer, yet lastKeyScan and lastKeyChar already take its values.
bool keyWaiting() {
  host::KeyPress key;
  if (!host::keyBufferPeek(key)) return false;
  lastKeyScan = key.scan;
  lastKeyChar = key.character;
  return true;
}

// With no key waiting, this returns the remembered scan code again, so a non-zero result does not
// prove a new press.
std::uint8_t pollKey() {
  if (keyWaiting()) {
    host::KeyPress key;
    host::keyBufferRead(key);
    lastKeyChar = key.character;
    lastKeyScan = key.scan;
  }
  return lastKeyScan;
}

// Only the buffer is emptied; lastKeyScan keeps its value, and pollKey goes on returning it.
void flushKeyboard() { host::keyBufferFlush(); }

void idlePoll() { host::idle(); }
