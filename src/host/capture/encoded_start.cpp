// An encoded recording starts with a check that ffmpeg writes the container on a few frames.
#include "host/capture/encoded_start.h"

#include "host/capture/child_process.h"
#include "host/capture/encoded_recording.h"
#include "host/capture/encoder_settings.h"

namespace host {

std::unique_ptr<RecordingTarget> startEncoded(const RecordSettings& settings, const std::string& output,
                                              StopCount stopCount, std::string* error) {
  EncoderSettings encoding;
  encoding.ffmpeg = findFfmpeg();
  encoding.extension = fileExtension(output);
  encoding.fps = settings.outputFps;
  encoding.quality = settings.quality;
  encoding.width = settings.width;
  encoding.height = settings.height;
  encoding.expectedSeconds = settings.expectedSeconds;
  std::string why, said;
  if (!encodingWorks(encoding, settings.sampleRate, stopCount, &why, &said)) {
    if (stopCount() > 0) {
      *error = "stopped while checking that ffmpeg can write a " + encoding.extension + " file";
      return nullptr;
    }
    // In our words on one line, then ffmpeg's last, which names what it could not do.
    *error = "ffmpeg cannot write a " + encoding.extension + " file of the show" + (why.empty() ? "" : ": " + why) +
             "; .mkv, .mp4, .webm and .mov files can be recorded" + (said.empty() ? "" : "\nffmpeg: " + said);
    return nullptr;
  }
  auto target = std::make_unique<EncodedRecording>();
  target->watchStops(stopCount);
  if (!target->start(encoding, output, settings.sampleRate, error)) return nullptr;
  return target;
}

std::string findFfmpeg() { return findOnPath("ffmpeg"); }

}  // namespace host
