#pragma once
// The sound kit's C API as a link-time double for the music layer's tests: this executable links
// these definitions instead of the kit's (the kit's library is still on the link line for the
// layers above, but its API object is never pulled in: these come first, and a second definition
// would not link). Every call is logged by a short name; the call named in `failing` reports
// failure (0 or null), so each of the music layer's failure paths can be taken.
#include <string>

#include "kit/kit.h"

namespace fake_kit {

// Names in the log: startup detect menu init timer load play sync unsync amp position stop free
// untimer close. timer and load carry their arguments, e.g. "timer(64000,0)".
extern std::string calls;    // the names so far, each followed by a blank
extern std::string failing;  // the name of the call that fails, "" for none
extern bool echo;            // also write each name to stderr, as "[name]", when it is called

// What the music layer handed over (also to a call that failed), for calling it as the kit would.
extern MixTimerCallback timer;
extern void* timerUser;
extern MixSyncCallback syncCallback;
extern void* syncUser;

constexpr int kPlayHandle = 3;
MixModule* module();  // the handle mixLoadModule gives out

// Empties the log and the cue; callbacks are forgotten.
void reset();

}  // namespace fake_kit
