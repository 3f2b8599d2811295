#include "host/capture/frame_feed.h"

namespace host {

FrameFeed::FrameFeed(int width, int height) {
  if (width > 0) sized_ = std::make_unique<SizedFrames>(width, height);
  else yuv_.resize(kDoubledFrameBytes);
}

InputWrite FrameFeed::send(ChildProcess& encoder, const std::uint8_t* rgb, StopCount stops, const HelperLimits& limits) {
  const std::uint8_t* out = yuv_.data();
  std::size_t bytes = yuv_.size();
  if (sized_) {
    out = sized_->convert(rgb);
    bytes = sized_->bytes();
  } else {
    toYuv420Doubled(rgb, yuv_.data());
  }
  // The sized frames come from two buffers by turns: one is made again only after the next frame
  // went in whole.
  const bool byReference = sized_ && bytes > 2 * encoder.inputCapacity() + 8192;
  return encoder.writeInput(out, bytes, stops, limits, byReference);
}

}  // namespace host
