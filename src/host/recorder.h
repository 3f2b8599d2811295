#pragma once
// Records the show: every scanned-out frame and the mixed sound. A .mkv or .mp4 file is encoded
// through ffmpeg when it is installed; otherwise FILE.y4m (video) and FILE.wav (sound) are written.
#include <string>

namespace host {

// Subscribes to the scan-out and installs the audio sink. False, with `error`, when the output
// cannot be created.
bool startRecording(const std::string& file, int fps, int sampleRate, std::string* error);
// Ends the recording and writes the final file; safe to call when none is running.
void finishRecording();

// The ffmpeg program on PATH, or an empty string.
std::string findFfmpeg();

}  // namespace host
