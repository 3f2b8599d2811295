#pragma once
// Frames for an encoder's pipe: 640x400 (width 0) or a chosen size, converted from scanned-out
// pictures and written to the encoder's input. A sized frame over twice the pipe's size goes in
// by reference: its buffer is made again only after the next frame went in whole, so the encoder
// read all of it.
#include <cstdint>
#include <memory>
#include <vector>

#include "host/capture/child_process.h"
#include "host/capture/video_frames.h"

namespace host {

class FrameFeed {
 public:
  FrameFeed(int width, int height);
  InputWrite send(ChildProcess& encoder, const std::uint8_t* rgb, StopCount stops, const HelperLimits& limits);

 private:
  std::unique_ptr<SizedFrames> sized_;
  std::vector<std::uint8_t> yuv_;
};

}  // namespace host
