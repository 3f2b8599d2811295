/*
 * Fades two still pictures in from white and runs the greetings flasher. The fades present a
 * buffer slot once and then change only the palette, one step per timer tick. The flasher works in
 * slot 0 and keeps its contents from frame to frame, so a quarter that was sharp melts away under
 * repeated blurring.
 */
#include "effects/closing.h"

#include <cstring>

#include "base/tables.h"
#include "effects/blur.h"
#include "gfx/vga.h"
#include "music/state/sync_state.h"

std::uint8_t GreetingsPalette[kPaletteBytes] = {};
std::uint8_t InterludePalette[kPaletteBytes] = {};
std::uint8_t EndPalette[kPaletteBytes] = {};

namespace {

constexpr int kQuarterBytes = 16000;
// Four greetings of four quarters: counts past the last quarter of the last greeting keep it
// (slots after the greetings hold other pictures, and slots from 20 on no buffer at all).
constexpr std::int32_t kLastGreetingCount = 15;

void waitForNextTick() {
  const std::uint32_t start = TickCounter.load();
  waitUntil([&] { return TickCounter.load() >= start + 1; });
}

void fadeInFromWhite(int slot, const std::uint8_t* target) {
  setWhitePalette();
  presentFrame(BufferPool[slot]);
  while (MusicSync.value.load() != kFadeInEndSync) {
    waitForNextTick();
    stepPaletteToward(target);
  }
}

}  // namespace

void runInterlude() { fadeInFromWhite(14, InterludePalette); }

void runEndPicture() { fadeInFromWhite(15, EndPalette); }

void greetingsFrame(std::uint8_t* back, std::int32_t& count, std::int32_t& lastRow) {
  if (MusicSync.value.load() == 13) {
    const auto row = static_cast<std::int32_t>(MusicSync.row.load());
    if (row != lastRow) {
      lastRow = row;
      // Sync 13 on an unchanged row counts once, however many frames it lasts.
      if (count < kLastGreetingCount) ++count;
    }
  }
  // Count 6 gives quarter 2 of picture 1: slot 11, bytes 32,000 to 47,999.
  const int quarter = count % 4;
  const int picture = count / 4;
  const std::size_t offset = static_cast<std::size_t>(quarter) * kQuarterBytes;
  std::memcpy(back + offset, BufferPool[10 + picture] + offset, kQuarterBytes);
  for (int i = 0; i < 4; ++i) {
    // Skips the quarter's first row; the last quarter then ends at 48,320 + 15,358 = 63,678,
    // inside the blur's limit.
    if (i != quarter) fourNeighbourBlur(back, kQuarterBytes * i + 320, 15359);
  }
}

void runGreetings() {
  clearDisplay();
  setPalette(GreetingsPalette);
  std::int32_t count = 0;
  std::int32_t lastRow = 6240;
  // Starts from zeros because the blur already reads quarters that no greeting has filled.
  std::memset(BufferPool[0], 0, kScreenBytes);
  while (MusicSync.value.load() != kGreetingsEndSync) {
    greetingsFrame(BufferPool[0], count, lastRow);
    presentFrame(BufferPool[0]);
  }
}
