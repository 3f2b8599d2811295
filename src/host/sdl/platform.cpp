// The SDL platform: a window and SDL's audio output in real time with a thread-safe steady clock,
// or virtual time; the operating system's stop events (host/os) reach the machine.
#include "host/platform.h"

#include "host/presenter.h"

namespace host {
namespace {

std::unique_ptr<Clock> makeClock(bool virtualTime) { return virtualTime ? makeVirtualClock() : makeRealClock(); }

}  // namespace

const Platform& thisPlatform() {
  static const Platform sdl{"SDL", true, platformPresenter, makeClock, installSignalHandlers, keepSignalsFromPlatform};
  return sdl;
}

}  // namespace host
