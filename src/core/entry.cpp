// The program as a host process: its own options first, then the machine is set up the way they
// ask (startHost), then the show runs on it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/options.h"
#include "core/show_length.h"
#include "core/startup.h"
#include "gfx/vga.h"
#include "host/host.h"
#include "host/standard_descriptors.h"
#include "kit/kit_settings.h"

namespace {

// A stop request (window closed, Ctrl+C, SIGTERM) ends the show the way its own end does.
[[noreturn]] void userBreak() {
  setVideoMode(3);
  killProcess("User break");
}

// What killProcess("User break") exits with.
constexpr int kUserBreakStatus = 'U';

bool fastlaneAsked(const ProgramOptions& options) {
  return options.showArgs.size() > 2 && std::strcmp(options.showArgs[1], "fastlane") == 0;
}

}  // namespace

int demoMain(int argc, char** argv) {
  host::openClosedStandardDescriptors();
  ProgramOptions options;
  if (const auto status = readProgramOptions(argc, argv, options)) return *status;
  std::string error;
  const kit::SoundSettings sound = kit::kitDefaults({options.soundDevice, options.soundRate});
  kit::setKitDefaults(sound);

  host::HostSetup setup;
  setup.dataDir = options.dir;
  setup.title = "Afterglow";
  setup.headless = options.headless;
  setup.record = options.record;
  setup.recordWidth = options.recordWidth;
  setup.recordHeight = options.recordHeight;
  setup.recordFps = options.recordFps;
  setup.recordQuality = options.recordQuality;
  const bool fastlane = fastlaneAsked(options);
  const int rate = sound.rate;
  setup.showSeconds = [fastlane, rate] { return expectedShowSeconds(fastlane, rate).value_or(0); };
  if (options.seek) setup.seekSeconds = *options.seek;
  setup.display = options.display;
  setup.rawConsole = options.rawConsole;
  setup.soundRate = sound.rate;
  setup.onStop = userBreak;
  if (!host::startHost(host::thisPlatform(), setup, nullptr, &error)) {
    std::fprintf(stderr, "afterglow: %s\n", error.c_str());
    // A stop while the recording was being prepared is a user break like any other.
    return host::stopRequested() ? kUserBreakStatus : 2;
  }
  showMain(static_cast<int>(options.showArgs.size()) - 1, options.showArgs.data());
}
