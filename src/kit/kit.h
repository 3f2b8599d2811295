#pragma once
/* The sound kit's API (called MIXER on the console), for C and C++ programs alike: operations
   that return nonzero or a handle for success and 0 for failure. Callbacks run from the kit's
   timer (a kit thread in real time, the caller's thread in virtual time), never two at once and
   never while the kit holds a lock; each gets the user pointer it was registered with. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*MixTimerCallback)(void* user);
typedef void (*MixSyncCallback)(void* user, uint32_t value, uint32_t position, uint32_t row);
typedef struct MixModule MixModule;

int mixStartup(void);     /* resets the kit's settings to its configured defaults */
int mixDetect(void);      /* picks the first present device: SDL audio, then silence */
int mixConfigMenu(void);  /* text menu on the console when stdin is a terminal */
int mixInit(void);        /* opens the device and starts the timer */
/* Up to three callbacks (null for none), called one after another at the rate, each with `user`. */
int mixSetTimerCallbacks(uint32_t rateMilliHertz, int displaySync, MixTimerCallback first, MixTimerCallback second,
                         MixTimerCallback third, void* user);
MixModule* mixLoadModule(const char* fileName);  /* DOS-style name below the current folder, e.g. "data\\zemba.xm" */
int mixPlayModule(MixModule* module, int loop);  /* play handle 1..16, 0 on failure */
int mixSetSyncCallback(int playHandle, MixSyncCallback callback, void* user);  /* a null callback removes it */
int mixSetAmplification(uint32_t percent);  /* 0..10000, 100: as the module says */
int mixSetSongPosition(int playHandle, int orderPosition);
int mixStopModule(int playHandle);
int mixFreeModule(MixModule* module);
int mixRemoveTimerCallbacks(void);
int mixClose(void);

#ifdef __cplusplus
}  /* extern "C" */
#endif
