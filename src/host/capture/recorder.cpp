#include "host/capture/recorder.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "host/audio_sink.h"
#include "host/capture/encoded_start.h"
#include "host/capture/encoder_settings.h"
#include "host/capture/raw_recording.h"
#include "host/capture/recording_clock.h"
#include "host/capture/sound_gain.h"
#include "host/os/files.h"
#include "host/os/stop_events.h"
#include "host/pc/machine.h"
#include "host/trace.h"

namespace host {
namespace {

// Stop signals that arrive while the recording is being finished, or while the program waits for
// a helper after a stop. Each one cuts the step in progress short (see ChildProcess::wait); the
// parts made so far are then kept.
std::atomic<int> finishSignals{0};
std::atomic<bool> countingSignals{false};
void onFinishSignal() { finishSignals.fetch_add(1); }

void catchSignalsWhileFinishing() {
  if (countingSignals.exchange(true)) return;
  os::countStopEvents(onFinishSignal);
}

// The stop requests so far, for the helpers' waits: the machine's stop flag, and each signal
// after it. From the first stop on a second one cuts the wait short instead of ending the
// program, which would leave the helper running and the parts unfinished.
int stopCount() {
  if (!stopRequested()) return finishSignals.load();
  catchSignalsWhileFinishing();
  return 1 + finishSignals.load();
}

// The recording ties its target to the machine: the scanned-out frames at the file's rate, and
// the mixed sound (see recording_clock.h).
struct Recording {
  std::unique_ptr<RecordingTarget> target;
  std::unique_ptr<SoundGain> gain;  // with --record-loudness
  std::unique_ptr<SoundFrom> sound;
  int showFps = 70, outputFps = 70;
  long refreshes = 0;
  int listener = -1;
  Nanos firstPicture = -1;
  std::vector<std::pair<std::string, Nanos>> phases;  // as the show began them
  RecordSettings settings;
  std::string output;  // where it really goes
  std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kDisplayBytes * 3);

  void frame(Nanos time, const std::uint8_t* pixels, const std::uint8_t* dac) {
    if (!target->failure().empty()) return;
    if (refreshes++ == 0) {
      sound->firstPicture(time);
      firstPicture = time;
    }
    const long due = framesShowing(refreshes, showFps, outputFps);
    if (target->frames() >= due) return;
    scanoutRgb(pixels, dac, rgb.data());
    while (target->frames() < due)
      // The first failure ends the show: the rest could not be recorded, and what was is kept.
      if (!target->writeFrame(rgb.data())) return requestStop();
  }
};

std::unique_ptr<Recording> active;

void onPhase(const char* name) {
  if (active) active->phases.emplace_back(name, now());
}

// The show's phases as the file's chapters, from its first picture on: a phase begun before it
// (a recording that seeks) starts the file, and of phases begun at one moment the last counts.
std::vector<Chapter> chaptersOf(const Recording& rec) {
  std::vector<Chapter> chapters;
  if (rec.firstPicture < 0 || !rec.settings.chapterTitle) return chapters;
  for (const auto& [phase, time] : rec.phases) {
    const std::string title = rec.settings.chapterTitle(phase);
    if (title.empty()) continue;
    const double start = time <= rec.firstPicture ? 0 : static_cast<double>(time - rec.firstPicture) / kSecond;
    if (!chapters.empty() && chapters.back().start >= start) chapters.pop_back();
    chapters.push_back({start, title});
  }
  return chapters;
}

std::unique_ptr<RecordingTarget> startRaw(const RecordSettings& settings, std::string* error) {
  auto target = std::make_unique<RawRecording>();
  if (!target->start(settings.file, settings.outputFps, settings.sampleRate, error)) return nullptr;
  const std::string reason = fileExtension(settings.file).empty() ? "" : "ffmpeg is not installed, so ";
  const std::string picture = target->videoPath(), sound = target->audioPath();
  if (settings.expectedSeconds > 0) {
    const double frameCount = settings.expectedSeconds * settings.outputFps + 1;
    std::fprintf(stderr, "afterglow: %sthe recording goes to %s (picture, about %s) and %s (sound, about %s)\n",
                 reason.c_str(), picture.c_str(), sizeText(frameCount * (6.0 + kFullFrameBytes)).c_str(),
                 sound.c_str(), sizeText(settings.expectedSeconds * settings.sampleRate * 4).c_str());
  } else {
    std::fprintf(stderr, "afterglow: %sthe recording goes to %s (picture) and %s (sound)\n", reason.c_str(),
                 picture.c_str(), sound.c_str());
  }
  return target;
}

}  // namespace

bool startRecording(const RecordSettings& asked, std::string* error) {
  RecordSettings settings = asked;
  if (settings.outputFps <= 0) settings.outputFps = settings.fps;
  std::string output;
  if (!resolveRecordingOutput(settings.file, &output, error)) return false;
  auto rec = std::make_unique<Recording>();
  const bool viaFfmpeg = !fileExtension(settings.file).empty() && !findFfmpeg().empty();
  rec->target = viaFfmpeg ? startEncoded(settings, output, stopCount, error) : startRaw(settings, error);
  if (!rec->target) return false;
  rec->settings = settings;
  rec->output = output;
  rec->showFps = settings.fps;
  rec->outputFps = settings.outputFps;
  AudioSink* sound = &rec->target->sound();
  if (settings.soundGainDb != 0) {
    rec->gain = std::make_unique<SoundGain>(*sound, settings.soundGainDb);
    sound = rec->gain.get();
  }
  rec->sound = std::make_unique<SoundFrom>(*sound, settings.fps);
  Recording* raw = rec.get();
  rec->listener = addScanoutListener([raw](Nanos time, const std::uint8_t* pixels, const std::uint8_t* dac) {
    raw->frame(time, pixels, dac);
  });
  setAudioSink(rec->sound.get());
  active = std::move(rec);
  setPhaseListener(onPhase);
  return true;
}

void recordingStopping() {
  if (active) catchSignalsWhileFinishing();
}

bool recordingFailed() { return active && !active->target->failure().empty(); }

bool finishRecording() {
  if (!active) return true;
  catchSignalsWhileFinishing();
  setPhaseListener(nullptr);
  std::unique_ptr<Recording> rec = std::move(active);
  removeScanoutListener(rec->listener);
  setAudioSink(nullptr);
  FileMetadata metadata = rec->settings.metadata;
  metadata.chapters = chaptersOf(*rec);
  rec->target->describe(metadata, rec->settings.coverRgb);
  const RecordingEnd end = rec->target->finish(stopCount);
  if (!end.message.empty()) std::fprintf(stderr, "%s\n", end.message.c_str());
  if (!end.detail.empty()) std::fprintf(stderr, "ffmpeg: %s\n", end.detail.c_str());
  os::FileStatus st;
  if (end.ok && end.message.empty() && os::fileStatus(rec->output, &st)) {
    const bool sized = rec->settings.width > 0;
    std::fprintf(stderr, "%s\n",
                 recordedLine(rec->settings.file, rec->target->seconds(), sized ? rec->settings.width : 640,
                              sized ? rec->settings.height : 400, static_cast<double>(st.size))
                     .c_str());
  }
  return end.ok;
}

}  // namespace host
