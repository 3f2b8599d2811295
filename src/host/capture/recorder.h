#pragma once
// Records the show: every scanned-out frame and the mixed sound. A file name with an extension
// (.mkv, .mp4, .webm, .mov, ...) is encoded through ffmpeg when it is installed: the picture while
// the show runs, into FILE.PID.video.mkv beside the output, the sound into FILE.PID.audio.wav, and
// both are put into the container at the end. A name without an extension, or no ffmpeg, gives
// FILE.y4m (picture) and FILE.wav (sound) instead.
//
// Nothing recorded is lost: a stop request (Ctrl+C, SIGTERM, SIGHUP, the window) ends the show
// and the recording is finished normally; when the encoder dies, the disk fills up or the final
// step fails, the parts that hold the recording stay and a message on standard error names them.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/capture/encoder_settings.h"

namespace host {

struct RecordSettings {
  std::string file;
  int fps = 70;                // the show's refresh rate
  int outputFps = 0;           // frames a second in the file, each the latest refresh; 0: fps
  RecordQuality quality = RecordQuality::High;
  int sampleRate = 44100;
  int width = 0, height = 0;   // a chosen frame size (sharp 4:3 picture on black); 0: 640x400
  double expectedSeconds = 0;  // the show's length, for the size of raw files; 0: unknown
  double soundGainDb = 0;      // the sound made louder by this much (--record-loudness); 0: as it is
  FileMetadata metadata;       // what the file says of itself; its chapters come from the show's phases:
  std::function<std::string(const std::string& phase)> chapterTitle;  // empty title: no chapter
  std::vector<std::uint8_t> coverRgb;  // 320x200 RGB; empty: no cover
};

// Checks the output (an extension ffmpeg cannot write, a folder, FIFO or device is refused) and
// starts: subscribes to the scan-out and installs the audio sink. False, with `error`, when the
// recording cannot be made; nothing has been written then.
bool startRecording(const RecordSettings& settings, std::string* error);
// Ends the recording and writes the final file; safe to call when none is running. False when
// the recording failed (standard error then says what is kept where).
bool finishRecording();
// The show is stopping: from now on stop signals no longer end the process, they only cut the
// finishing steps short (the parts made so far are then kept).
void recordingStopping();
// A recording is running and its output is in trouble (encoder gone, disk full).
bool recordingFailed();

// The ffmpeg program on PATH, or an empty string.
std::string findFfmpeg();

}  // namespace host
