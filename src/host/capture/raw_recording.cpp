#include "host/capture/raw_recording.h"

#include <cerrno>
#include <cstring>

namespace host {

RawRecording::~RawRecording() {
  if (y4m_) std::fclose(y4m_);
}

bool RawRecording::start(const std::string& base, int fps, int sampleRate, std::string* error) {
  fps_ = fps;
  videoPath_ = base + ".y4m";
  audioPath_ = base + ".wav";
  std::string resolved;
  if (!resolveRecordingOutput(videoPath_, &resolved, error) || !resolveRecordingOutput(audioPath_, &resolved, error))
    return false;
  y4m_ = std::fopen(videoPath_.c_str(), "wb");
  if (!y4m_) {
    *error = "cannot write " + videoPath_ + ": " + std::strerror(errno);
    return false;
  }
  // 320x200 shown at 4:3: pixels are 5:6 (wide:high).
  std::fprintf(y4m_, "YUV4MPEG2 W320 H200 F%d:1 Ip A5:6 C444\n", fps);
  if (!wav_.open(audioPath_, sampleRate, 2, error)) {
    std::fclose(y4m_);
    y4m_ = nullptr;
    return false;
  }
  return true;
}

bool RawRecording::writeFrame(const std::uint8_t* rgb) {
  if (!failure_.empty()) return false;
  toYuv444(rgb, yuv_.data(), true);
  if (std::fputs("FRAME\n", y4m_) < 0 || std::fwrite(yuv_.data(), kFullFrameBytes, 1, y4m_) != 1) {
    fail(std::string("writing the picture failed: ") + std::strerror(errno));
    return false;
  }
  return frameWritten();
}

RecordingEnd RawRecording::finish(StopCount) {
  RecordingEnd end;
  std::string error;
  const bool wavOk = wav_.close(&error);
  const bool y4mOk = std::fclose(y4m_) == 0;
  y4m_ = nullptr;
  if (failure_.empty() && wavOk && y4mOk) return end;
  fail(wavOk ? "writing the picture failed" : "writing the sound failed");
  end.ok = false;
  end.message = "demo: the recording is incomplete (" + failure_ + "); the first " + secondsText(seconds()) + " are in " +
                videoPath_ + " (picture) and " + audioPath_ + " (sound)";
  return end;
}

}  // namespace host
