// The program as a host process: its own options first, then the machine is set up the way they
// ask (clock, presenter, sound, recording), then the show runs on it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "core/startup.h"
#include "gfx/vga.h"
#include "host/clock.h"
#include "host/console.h"
#include "host/machine.h"
#include "host/recorder.h"

#ifndef DEMO_VERSION
#define DEMO_VERSION "1.0"
#endif

namespace {

// A stop request (window closed, Ctrl+C, SIGTERM) ends the show the way its own end does.
[[noreturn]] void userBreak() {
  setVideoMode(3);
  killProcess("User break");
}

void closeMachine() {
  host::finishRecording();
  host::shutdownDisplay();
}

}  // namespace

int demoMain(int argc, char** argv) {
  std::string error;
  auto parsed = parseProgramOptions(argc, argv, &error);
  if (!parsed) {
    std::fprintf(stderr, "demo: %s\n%s", error.c_str(), programUsage());
    return 2;
  }
  ProgramOptions& options = *parsed;
  if (options.help) {
    std::fputs(programUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("demo %s\n", DEMO_VERSION);
    return 0;
  }
  if (!options.dir.empty() && chdir(options.dir.c_str()) != 0) {
    std::fprintf(stderr, "demo: cannot change to directory %s: %s\n", options.dir.c_str(), std::strerror(errno));
    return 2;
  }

  const bool recording = !options.record.empty();
  bool virtualTime = options.headless || recording;
  if (!virtualTime && !host::windowSystemAvailable()) {
    std::fprintf(stderr, "demo: no display available, running headless\n");
    virtualTime = true;
  }
  host::setRawConsole(options.rawConsole);
  host::setClockMode(virtualTime ? host::ClockMode::Virtual : host::ClockMode::Real);
  options.display.presenter = virtualTime ? host::PresenterKind::Headless : host::PresenterKind::Window;
  host::configureDisplay(options.display);

  kit::KitDefaults sound = kit::kitDefaults();
  if (options.soundDevice) sound.device = *options.soundDevice;
  if (options.soundRate) sound.rate = *options.soundRate;
  if (virtualTime) sound.device = kit::DeviceChoice::None;  // virtual time mixes only into a recording
  kit::setKitDefaults(sound);

  if (recording) {
    if (!host::startRecording(options.record, options.display.fps, sound.rate, &error)) {
      std::fprintf(stderr, "demo: %s\n", error.c_str());
      return 2;
    }
  }
  host::setStopHandler(userBreak);
  host::installSignalHandlers();
  std::atexit(closeMachine);

  showMain(static_cast<int>(options.showArgs.size()) - 1, options.showArgs.data());
}
