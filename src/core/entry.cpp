// The program as a host process: its own options first, then the machine is set up the way they
// ask (startHost), then the show runs on it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "core/options.h"
#include "core/show_length.h"
#include "core/show_loudness.h"
#include "core/startup.h"
#include "core/timeline.h"
#include "dataset/icon.h"
#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "host/capture/loudness.h"
#include "host/host.h"
#include "host/standard_descriptors.h"
#include "kit/kit_settings.h"

namespace {

// A stop request (window closed, Ctrl+C, SIGTERM) ends the show the way its own end does.
[[noreturn]] void userBreak() {
  setVideoMode(3);
  killProcess("User break");
}

// The window's icon: window managers scale it for their title bars and task lists.
constexpr int kWindowIconSize = 64;

// What killProcess("User break") exits with.
constexpr int kUserBreakStatus = 'U';

// The gain that brings the recording's sound to `target` LUFS with its true peak at most -1 dBTP,
// from the whole show's mix, and what it comes to, on standard error.
constexpr double kTruePeakLimit = -1;

std::optional<double> recordingGain(double target, bool fastlane, int rate) {
  const auto show = measureShowLoudness(fastlane, rate);
  if (!show) return std::nullopt;  // the show then fails to load its music and says so
  const double gain = host::loudnessGainDb(show->integratedLufs, show->truePeakDb, target, kTruePeakLimit);
  const double reached = show->integratedLufs + gain;
  std::fprintf(stderr,
               "afterglow: the recording's sound at %.1f LUFS, true peak %.1f dBTP (the show's: %.1f LUFS, %.1f dBTP; "
               "%+.1f dB)%s\n",
               reached, show->truePeakDb + gain, show->integratedLufs, show->truePeakDb, gain,
               reached < target - 0.05 ? ": as loud as a true peak of -1 dBTP allows" : "");
  return gain;
}

// The title picture in its own colours, 320x200 RGB; empty when it cannot be read.
std::vector<std::uint8_t> titlePicture() {
  std::vector<std::uint8_t> pixels(host::kDisplayBytes), palette(768), rgb(std::size_t{host::kDisplayBytes} * 3);
  if (loadPcx(kTitlePicture, pixels.data(), palette.data(), host::kDisplayWidth, host::kDisplayHeight) != 0) return {};
  host::scanoutRgb(pixels.data(), palette.data(), rgb.data());
  return rgb;
}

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
  setup.recordMetadata = {"Afterglow", "Lumina", programVersion(), {}};
  setup.chapterTitle = [](const std::string& phase) {
    const char* title = chapterTitle(phase.c_str());
    return std::string(title ? title : "");
  };
  setup.recordCover = titlePicture;
  if (const auto target = options.recordLoudness)
    setup.recordGainDb = [target, fastlane, rate] { return recordingGain(*target, fastlane, rate).value_or(0); };
  setup.showSeconds = [fastlane, rate] { return expectedShowSeconds(fastlane, rate).value_or(0); };
  if (options.seek) setup.seekSeconds = *options.seek;
  setup.display = options.display;
  // The desktop entry's icon and class, for a window (no window, no icon to make).
  if (!options.headless && options.record.empty()) {
    setup.display.iconSize = kWindowIconSize;
    setup.display.iconRgb = mk::makeIconRgb(kWindowIconSize);
  }
  setup.display.windowClass = "afterglow";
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
