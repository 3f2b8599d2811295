#include "host/host.h"

#include <cstdio>
#include <cstdlib>

#include "host/clock.h"
#include "host/console.h"
#include "host/platform.h"
#include "host/recorder.h"

namespace host {

bool startHost(const HostSetup& setup, HostRun* run, std::string* error) {
  const bool recording = !setup.record.empty();
  bool virtualTime = setup.headless || recording || !platformHasRealTime();
  if (!virtualTime && !windowSystemAvailable()) {
    std::fprintf(stderr, "demo: no display available, running headless\n");
    virtualTime = true;
  }
  setRawConsole(setup.rawConsole);
  installClock(makePlatformClock(virtualTime));
  DisplayOptions display = setup.display;
  display.presenter = virtualTime ? PresenterKind::Headless : PresenterKind::Window;
  configureDisplay(display);
  if (recording && !startRecording(setup.record, display.fps, setup.soundRate, error)) return false;
  setStopHandler(setup.onStop);
  installSignalHandlers();
  std::atexit(stopHost);
  if (run) run->virtualTime = virtualTime;
  return true;
}

void stopHost() {
  finishRecording();
  shutdownDisplay();
}

}  // namespace host
