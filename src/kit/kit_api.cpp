// The kit's C-style API over its runtime.
#include "kit/kit.h"

#include "kit/runtime/runtime.h"

using kit::Runtime;

extern "C" {

int mixStartup() { return Runtime::instance().startup(); }
int mixDetect() { return Runtime::instance().detect(); }
int mixConfigMenu() { return Runtime::instance().configMenu(); }
int mixInit() { return Runtime::instance().init(); }

// Without a display retrace to follow, the display-sync flag changes nothing: all three
// callbacks run at the rate, one after another.
int mixSetTimerCallbacks(std::uint32_t rateMilliHertz, int /*displaySync*/, MixTimerCallback first,
                         MixTimerCallback second, MixTimerCallback third, void* user) {
  return Runtime::instance().setTimerCallbacks(rateMilliHertz, first, second, third, user);
}

int mixPlayModule(MixModule* module, int loop) { return Runtime::instance().play(module, loop); }
int mixSetSyncCallback(int playHandle, MixSyncCallback callback, void* user) {
  return Runtime::instance().setSyncCallback(playHandle, callback, user);
}
int mixSetAmplification(std::uint32_t percent) { return Runtime::instance().setAmplification(percent); }
int mixSetSongPosition(int playHandle, int orderPosition) {
  return Runtime::instance().setSongPosition(playHandle, orderPosition);
}
int mixStopModule(int playHandle) { return Runtime::instance().stop(playHandle); }
int mixFreeModule(MixModule* module) { return Runtime::instance().freeModule(module); }
int mixRemoveTimerCallbacks() { return Runtime::instance().removeTimerCallbacks(); }
int mixClose() { return Runtime::instance().close(); }

}  // extern "C"
