#include "music/state/sync_state.h"

std::atomic<std::uint32_t> TickCounter{0};
MusicSyncState MusicSync;

void onTimerTick() { TickCounter.fetch_add(1); }

void onMusicSync(std::uint32_t value, std::uint32_t position, std::uint32_t row) {
  // value goes last, so a reader that sees a new value finds its position and row stored.
  MusicSync.position.store(position);
  MusicSync.row.store(row);
  MusicSync.value.store(value);
}
