#include "host/host.h"

#include <cstdio>
#include <cstdlib>

#include "host/audio_sink.h"
#include "host/clock.h"
#include "host/pc/console.h"
#include "host/os/terminal.h"
#include "host/pc/data_folder.h"
#include "host/pc/key_script.h"
#include "host/platform.h"
#include "host/capture/progress.h"
#include "host/capture/recorder.h"
#include "host/capture/snapshots.h"

namespace host {
namespace {

void (*showStop)() = nullptr;

// From the stop on, stop signals only cut a recording's finishing steps short.
[[noreturn]] void onStop() {
  recordingStopping();
  showStop();
  std::abort();  // the show's stop handler does not return
}

}  // namespace

bool startHost(const Platform& platform, const HostSetup& setup, HostRun* run, std::string* error) {
  if (!useDataFolder(setup.dataDir, error) || !prepareSnapshotFolder(setup.display, error)) return false;
  if (!useKeyScript(std::getenv("DEMO_KEYS"), error)) return false;
  setWindowTitle(setup.title);
  const bool recording = !setup.record.empty();
  double showSeconds = 0;
  if (setup.showSeconds && (recording || setup.seekSeconds > 0 || os::isTerminal(os::kStderr)))
    showSeconds = setup.showSeconds();
  if (setup.seekSeconds > 0 && showSeconds > 0 && setup.seekSeconds >= showSeconds) {
    char said[128];
    std::snprintf(said, sizeof said, "--seek %.9g is at or past the end of the show (%.4f s)", setup.seekSeconds,
                  showSeconds);
    if (error) *error = said;
    return false;
  }
  setPresenter(&platform.presenter());
  bool virtualTime = setup.headless || recording || !platform.realTime;
  if (!virtualTime && !windowSystemAvailable()) {
    std::fprintf(stderr, "afterglow: no display available, running headless\n");
    virtualTime = true;
  }
  setRawConsole(setup.rawConsole);
  // A real-time run that starts later in the show gets there in virtual time first.
  const Nanos seekTo = static_cast<Nanos>(setup.seekSeconds * kSecond);
  installClock(!virtualTime && seekTo > 0 ? makeSeekingClock(seekTo) : platform.makeClock(virtualTime));
  DisplayOptions display = setup.display;
  display.presenter = virtualTime ? PresenterKind::Headless : PresenterKind::Window;
  display.startAt = seekTo;
  configureDisplay(display);
  scheduleSnapshots(display);
  // The sound from the seek time on is the whole show's: the kit mixes its way there too.
  setSoundLater(seekTo > 0 && (recording || !virtualTime));
  // Stop requests are taken from here on, so a recording is never left half made.
  showStop = setup.onStop;
  setStopHandler(setup.onStop ? onStop : nullptr);
  platform.takeStopEvents();
  platform.keepStopEventsFromLibrary();
  if (recording) {
    RecordSettings settings;
    settings.file = setup.record;
    settings.fps = display.fps;
    settings.sampleRate = setup.soundRate;
    settings.width = setup.recordWidth;
    settings.height = setup.recordHeight;
    settings.expectedSeconds = showSeconds - setup.seekSeconds;
    settings.outputFps = setup.recordFps;
    settings.quality = setup.recordQuality;
    if (setup.recordGainDb) settings.soundGainDb = setup.recordGainDb();
    settings.metadata = setup.recordMetadata;
    settings.chapterTitle = setup.chapterTitle;
    if (setup.recordCover) settings.coverRgb = setup.recordCover();
    if (!startRecording(settings, error)) return false;
  }
  std::atexit(stopHost);
  // Headless or recording, faster than real time (a platform without real time shows its run).
  if (virtualTime && platform.realTime) startProgress(showSeconds, setup.seekSeconds);
  if (run) run->virtualTime = virtualTime;
  return true;
}

void stopHost() {
  stopProgress();
  sayMissedSnapshots();
  const bool recorded = finishRecording();
  shutdownDisplay();
  // A snapshot that could not be written fails the run as a recording does.
  if (!recorded || snapshotsFailed()) {
    std::fflush(nullptr);
    std::_Exit(kRecordingFailed);
  }
}

}  // namespace host
