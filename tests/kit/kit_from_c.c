/* A C program that plays a module through the sound kit's API (kit.h), as a program outside the
   show would: a timer callback draws frames at 70 Hz into the state its user pointer names, a
   sync callback notes the module's sync commands into its own. Usage: kit_from_c MODULE FRAMES;
   prints "frames N syncs V..." once N frames are drawn (or the song has had 10 s), exit 0. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kit/kit.h"

struct Screen {
  const struct Screen* self;
  atomic_int frames;
  atomic_int misdirected; /* calls that came with another pointer */
};

struct SyncLog {
  const struct SyncLog* self;
  uint32_t values[64];
  int count;
  int misdirected;
};

static void drawFrame(void* user) {
  struct Screen* screen = (struct Screen*)user;
  atomic_fetch_add(screen->self == screen ? &screen->frames : &screen->misdirected, 1);
}

static void noteSync(void* user, uint32_t value, uint32_t position, uint32_t row) {
  struct SyncLog* log = (struct SyncLog*)user;
  (void)position;
  (void)row;
  if (log->self != log) {
    ++log->misdirected;
    return;
  }
  if (log->count < 64) log->values[log->count++] = value;
}

static void sleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, NULL);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: kit_from_c MODULE FRAMES\n");
    return 2;
  }
  const int wanted = atoi(argv[2]);
  struct Screen screen;
  screen.self = &screen;
  atomic_init(&screen.frames, 0);
  atomic_init(&screen.misdirected, 0);
  struct SyncLog log = {0};
  log.self = &log;

  if (!mixStartup() || !mixDetect() || !mixInit()) {
    fprintf(stderr, "kit_from_c: the kit did not start\n");
    return 1;
  }
  MixModule* module = mixLoadModule(argv[1]);
  int handle = module ? mixPlayModule(module, 0) : 0;
  if (!handle || !mixSetSyncCallback(handle, noteSync, &log) ||
      !mixSetTimerCallbacks(70000, 0, drawFrame, NULL, NULL, &screen)) {
    fprintf(stderr, "kit_from_c: the music did not start\n");
    mixClose();
    return 1;
  }
  for (int waited = 0; atomic_load(&screen.frames) < wanted && waited < 10000; ++waited) sleepMs(1);
  mixClose(); /* no callback runs after this returns */

  printf("frames %d syncs", atomic_load(&screen.frames) >= wanted ? wanted : atomic_load(&screen.frames));
  for (int i = 0; i < log.count; ++i) printf(" %u", (unsigned)log.values[i]);
  printf("\n");
  return log.misdirected || atomic_load(&screen.misdirected) ? 3 : 0;
}
