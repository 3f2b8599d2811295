#pragma once
// The show's layer over the sound kit: start-up, music, staged shutdown, and the shared state
// that the kit's callbacks feed and the show polls.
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

void startSound();
void startMusic(const char* fileName, void (*syncCallback)(std::uint32_t, std::uint32_t, std::uint32_t));
void shutdownSound(std::int32_t level);
int setMusicAmplification(std::uint32_t percent);

void onTimerTick();
void onMusicSync(std::uint32_t value, std::uint32_t position, std::uint32_t row);

struct MixModule;
extern MixModule* MusicModule;  // meaningful while the module is loaded
extern int MusicPlayHandle;     // 1..16 while the music plays
