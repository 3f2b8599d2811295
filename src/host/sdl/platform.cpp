// The SDL platform runs in real time with a thread-safe steady clock, or in virtual time.
#include "host/platform.h"

namespace host {

bool platformHasRealTime() { return true; }

std::unique_ptr<Clock> makePlatformClock(bool virtualTime) {
  return virtualTime ? makeVirtualClock() : makeRealClock();
}

}  // namespace host
