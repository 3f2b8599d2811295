#pragma once
// The show's layer over the sound kit: start-up, music and staged shutdown. The state the kit's
// callbacks feed and the show polls is music/state/sync_state.h.
#include <cstdint>

#include "music/state/sync_state.h"

void startSound();
void startMusic(const char* fileName, void (*syncCallback)(std::uint32_t, std::uint32_t, std::uint32_t));
void shutdownSound(std::int32_t level);
int setMusicAmplification(std::uint32_t percent);

struct MixModule;
extern MixModule* MusicModule;  // meaningful while the module is loaded
extern int MusicPlayHandle;     // 1..16 while the music plays
