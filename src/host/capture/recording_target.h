#pragma once
// The stages of a recording, each callable on its own: start (the output checked, the parts made,
// a helper started), one frame and the sound at a time, and the finish, which says what became of
// the recording. Two kinds: encoded through ffmpeg (encoded_recording.h) and raw files
// (raw_recording.h). The recorder (recorder.h) ties one to the machine's scan-out and sound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/child_process.h"
#include "host/capture/encoder_settings.h"
#include "host/capture/wav_file.h"

namespace host {

// What became of a recording.
struct RecordingEnd {
  bool ok = true;        // false: the recording failed, and `message` says what is kept where
  std::string message;   // for standard error; empty when there is nothing to say
  std::string detail;    // what the helper program said about it, when it said anything
};

class RecordingTarget {
 public:
  virtual ~RecordingTarget() = default;
  // One scanned-out picture, 320x200 8-bit RGB. False once the recording has failed (failure()).
  virtual bool writeFrame(const std::uint8_t* rgb) = 0;
  virtual AudioSink& sound() { return wav_; }
  // Ends the recording; `stops` counts the stop requests while it finishes (nullptr: none come).
  virtual RecordingEnd finish(StopCount stops) = 0;
  // What the finished file says of itself, and its cover (320x200 RGB, empty: none), given before
  // the finish; a target whose files cannot carry them takes no notice.
  virtual void describe(const FileMetadata&, const std::vector<std::uint8_t>& /*coverRgb*/) {}
  // The stop requests while the show runs: a helper that takes no frames is given up sooner then.
  void watchStops(StopCount stops) { stops_ = stops; }

  // The first failure is the one reported; the rest follow from it.
  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
  }
  const std::string& failure() const { return failure_; }
  long frames() const { return frames_; }
  double seconds() const { return fps_ > 0 ? static_cast<double>(frames_) / fps_ : 0; }
  // The two files the recording is made of while it runs.
  const std::string& videoPath() const { return videoPath_; }
  const std::string& audioPath() const { return audioPath_; }

 protected:
  // A frame went out whole: counted, and the sound's state checked. False once the recording failed.
  bool frameWritten();

  std::string videoPath_, audioPath_;
  WavFile wav_;
  StopCount stops_ = nullptr;
  std::string failure_;
  long frames_ = 0;
  int fps_ = 70;
};

// Where a recording really goes: `path`, or the file a symbolic link names. Only a regular file
// (or nothing yet) is taken, since the recording is put together beside it and renamed over it.
bool resolveRecordingOutput(const std::string& path, std::string* resolved, std::string* error);

// A size in bytes as people read it: "42 MB", "2.4 GB".
std::string sizeText(double bytes);
// A length of time in seconds with one decimal: "12.3 s".
std::string secondsText(double seconds);
// What a finished recording says at the end: "Recorded show.mp4: 2:55.7, 1920x1080, 243 MB".
std::string recordedLine(const std::string& name, double seconds, int width, int height, double bytes);

}  // namespace host
