#pragma once
// The scanned-out picture (320x200 8-bit RGB) turned into the planar YCbCr frames the recordings
// hold, and the geometry of a recording at a chosen size.
#include <cstdint>
#include <string>
#include <vector>

#include "host/capture/picture_scaler.h"

namespace host {

// 640x400 4:2:0, every source pixel a 2x2 block: the chroma planes then carry each pixel's own
// colour, so nothing is lost to subsampling. Limited-range BT.709. 640*400*3/2 bytes.
constexpr int kDoubledFrameBytes = 640 * 400 * 3 / 2;
void toYuv420Doubled(const std::uint8_t* rgb, std::uint8_t* out);

// 320x200 4:4:4: full-range BT.601 (the raw .y4m file), or limited-range BT.709. 320*200*3 bytes.
constexpr int kFullFrameBytes = 320 * 200 * 3;
void toYuv444(const std::uint8_t* rgb, std::uint8_t* out, bool fullRange601);

// Frames of a chosen size WxH (even): the picture as the window's sharp mode shows it at that
// size, the largest 4:3 area centred on black, square pixels; 4:2:0, limited-range BT.709.
class SizedFrames {
 public:
  SizedFrames(int width, int height);
  std::size_t bytes() const { return frame_.size(); }
  // Takes a scanned-out picture (320x200 8-bit RGB) and returns the frame; only the rows the
  // picture changed are redone.
  const std::uint8_t* convert(const std::uint8_t* rgb);

 private:
  void convertRows(int first, int last);  // an even range of frame rows

  int width_, height_;
  PictureScaler scaler_;
  std::vector<std::uint32_t> canvas_;  // WxH 0x00RRGGBB, black around the picture
  std::vector<std::uint8_t> frame_;
};

}  // namespace host
