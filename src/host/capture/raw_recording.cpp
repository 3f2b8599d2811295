#include "host/capture/raw_recording.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/capture/output_file.h"

#include "host/os/files.h"

namespace host {

RawRecording::~RawRecording() {
  if (!y4m_) return;
  // Not finished: nothing of it takes the names.
  std::fclose(y4m_);
  wav_.close(nullptr);
  std::remove(videoTemp_.c_str());
  std::remove(audioTemp_.c_str());
}

bool RawRecording::start(const std::string& base, int fps, int sampleRate, std::string* error) {
  fps_ = fps;
  videoPath_ = base + ".y4m";
  audioPath_ = base + ".wav";
  if (!resolveRecordingOutput(videoPath_, &videoTarget_, error) || !resolveRecordingOutput(audioPath_, &audioTarget_, error))
    return false;
  // Written beside their names and renamed at the end: two recordings to one name at once each
  // leave a whole file (the last to finish wins), never a mix of both.
  const std::string tag = ".partial-" + std::to_string(os::processId());
  videoTemp_ = nameBeside(videoTarget_, tag);
  audioTemp_ = nameBeside(audioTarget_, tag);
  const int fd = os::openFile(videoTemp_, os::OpenAs::NewFile);
  y4m_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!y4m_) {
    *error = "cannot write " + videoPath_ + ": " + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
      std::remove(videoTemp_.c_str());
    }
    return false;
  }
  // 320x200 shown at 4:3: pixels are 5:6 (wide:high).
  // The levels are full range (0..255), which players take only when the header says so.
  std::fprintf(y4m_, "YUV4MPEG2 W320 H200 F%d:1 Ip A5:6 C444 XCOLORRANGE=FULL\n", fps);
  if (!wav_.open(audioTemp_, sampleRate, 2, error)) {
    std::fclose(y4m_);
    y4m_ = nullptr;
    std::remove(videoTemp_.c_str());
    *error = "cannot write " + audioPath_ + ": " + std::strerror(errno);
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
  // What was recorded takes the names whatever the ending.
  if (!os::replaceFile(videoTemp_, videoTarget_) || !os::replaceFile(audioTemp_, audioTarget_)) {
    fail(std::string("the files could not take their names: ") + std::strerror(errno));
    end.ok = false;
    end.message = "afterglow: the recording is incomplete (" + failure_ + "); it is in " + videoTemp_ + " (picture) and " +
                  audioTemp_ + " (sound)";
    return end;
  }
  if (failure_.empty() && wavOk && y4mOk) return end;
  fail(wavOk ? "writing the picture failed" : "writing the sound failed");
  end.ok = false;
  end.message = "afterglow: the recording is incomplete (" + failure_ + "); the first " + secondsText(seconds()) + " are in " +
                videoPath_ + " (picture) and " + audioPath_ + " (sound)";
  return end;
}

}  // namespace host
