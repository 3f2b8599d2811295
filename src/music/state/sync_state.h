#pragma once
// The state the kit's callbacks feed and the show polls: the tick counter and the last sync
// event. The scenes use only this part of the music layer.
#include <atomic>
#include <cstdint>

// Advanced 64 times a second by onTimerTick; the show also resets it and the morph adds to it.
extern std::atomic<std::uint32_t> TickCounter;
// The rate of that tick, from the music's start on.
constexpr std::uint32_t kTickRateMilliHertz = 64'000;

struct MusicSyncState {
  std::atomic<std::uint32_t> value{0};
  std::atomic<std::uint32_t> position{0};
  std::atomic<std::uint32_t> row{0};
};
// The last music sync event. onMusicSync stores position, row, then value.
extern MusicSyncState MusicSync;

void onTimerTick();
void onMusicSync(std::uint32_t value, std::uint32_t position, std::uint32_t row);
