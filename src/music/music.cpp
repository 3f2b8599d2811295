/*
 * Brings the sound kit up in stages and takes it down again by level. One static flag per stage
 * lets shutdownSound undo just what was set up, so a repeated call does nothing more. Timer calls
 * go through passTick to onTimerTick, and sync events through passSync to the handler held in
 * ShowSync.
 */
#include "music/music.h"

#include "base/fatal.h"
#include "host/pc/console.h"
#include "kit/kit.h"

MixModule* MusicModule = nullptr;
int MusicPlayHandle = 0;

// Each flag marks one resource taken from the sound system, set only once the call succeeded.
static int SoundStarted = 0;
static int TimerCallbackSet = 0;
static int ModuleLoaded = 0;
static int MusicPlaying = 0;
static int SyncCallbackSet = 0;

// The kit hands each callback the pointer it was given: the timer's is unused, the sync's points
// at the show's handler for the music playing.
using SyncHandler = void (*)(std::uint32_t, std::uint32_t, std::uint32_t);
// The kit gets this variable's address, so it must outlive startMusic. passSync reads it again on
// each event.
static SyncHandler ShowSync = nullptr;
static void passTick(void*) { onTimerTick(); }
static void passSync(void* handler, std::uint32_t value, std::uint32_t position, std::uint32_t row) {
  (*static_cast<SyncHandler*>(handler))(value, position, row);
}

void startSound() {
  host::consolePrintf("\n\r\xFE Initializing MIXER sound kit -> ");
  if (!mixStartup()) fatalExit("Something's really fishy with your config, mista!");
  SoundStarted = 1;
  host::consolePrintf("o");
  if (!mixDetect()) mixConfigMenu();
  if (!mixInit()) fatalExit("MIXER init failed");
  mixSetTimerCallbacks(kTickRateMilliHertz, 0, passTick, nullptr, nullptr, nullptr);
  TimerCallbackSet = 1;
  host::consolePrintf("o");
}

void startMusic(const char* fileName, void (*syncCallback)(std::uint32_t, std::uint32_t, std::uint32_t)) {
  // Stops and frees an earlier song but keeps the timer callback and the kit, which take levels 4
  // and 5.
  shutdownSound(2);
  MusicModule = mixLoadModule(fileName);
  if (!MusicModule) fatalExit("MIXER load failed");
  ModuleLoaded = 1;
  MusicPlayHandle = mixPlayModule(MusicModule, 1);
  if (MusicPlayHandle == 0) fatalExit("MIXER play failed");
  MusicPlaying = 1;
  // Set before the callback is registered, as passSync calls through it without a null test.
  ShowSync = syncCallback;
  if (!mixSetSyncCallback(MusicPlayHandle, passSync, &ShowSync)) fatalExit("MIXER sync shit failed");
  SyncCallbackSet = 1;
  mixSetAmplification(100);
}

// Levels add up: 1 ends the music, 2 also frees the module, 4 also removes the timer callbacks and
// 5 also closes the kit; 3 does the same as 2. The music is stopped before its module is freed.
void shutdownSound(std::int32_t level) {
  if (level >= 1 && SyncCallbackSet) {
    mixSetSyncCallback(MusicPlayHandle, nullptr, nullptr);
    SyncCallbackSet = 0;
  }
  if (level >= 1 && MusicPlaying) {
    mixStopModule(MusicPlayHandle);
    MusicPlaying = 0;
  }
  if (level >= 2 && ModuleLoaded) {
    mixFreeModule(MusicModule);
    ModuleLoaded = 0;
  }
  if (level >= 4 && TimerCallbackSet) {
    mixRemoveTimerCallbacks();
    TimerCallbackSet = 0;
  }
  if (level >= 5 && SoundStarted) {
    mixClose();
    SoundStarted = 0;
  }
}

int setMusicAmplification(std::uint32_t percent) { return mixSetAmplification(percent); }
