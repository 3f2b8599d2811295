#pragma once
// A recording without an encoder: the picture as FILE.y4m (320x200 4:4:4, full range) and the
// sound as FILE.wav, written as the show runs. Whatever ends the run, the files hold what was
// recorded up to then.
#include <cstdio>
#include <string>
#include <vector>

#include "host/capture/recording_target.h"
#include "host/capture/video_frames.h"

namespace host {

class RawRecording : public RecordingTarget {
 public:
  ~RawRecording() override;
  // Opens `base`.y4m and `base`.wav. False, with `error`, when either cannot be written.
  bool start(const std::string& base, int fps, int sampleRate, std::string* error);
  bool writeFrame(const std::uint8_t* rgb) override;
  RecordingEnd finish(StopCount stops) override;

 private:
  std::string videoTarget_, audioTarget_;  // the files the names stand for (a link's target)
  std::string videoTemp_, audioTemp_;      // being written beside them
  std::FILE* y4m_ = nullptr;
  std::vector<std::uint8_t> yuv_ = std::vector<std::uint8_t>(kFullFrameBytes);
};

}  // namespace host
