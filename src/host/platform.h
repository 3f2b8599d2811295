#pragma once
// What each platform host (src/host/<platform>/) provides to startHost besides its presenter and
// audio device.
#include <memory>

#include "host/clock.h"

namespace host {

// False on a platform without threads: every run is in virtual time there.
bool platformHasRealTime();
// The clock of a run: real time, or a virtual clock (moved by the show's frames and polls).
std::unique_ptr<Clock> makePlatformClock(bool virtualTime);

}  // namespace host
