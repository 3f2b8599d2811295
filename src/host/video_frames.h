#pragma once
// The scanned-out picture (320x200 8-bit RGB) turned into the planar YCbCr frames the recordings
// hold, and the geometry of a recording at a chosen size.
#include <cstdint>
#include <string>

namespace host {

// 640x400 4:2:0, every source pixel a 2x2 block: the chroma planes then carry each pixel's own
// colour, so nothing is lost to subsampling. Limited-range BT.709. 640*400*3/2 bytes.
constexpr int kDoubledFrameBytes = 640 * 400 * 3 / 2;
void toYuv420Doubled(const std::uint8_t* rgb, std::uint8_t* out);

// 320x200 4:4:4: full-range BT.601 (the raw .y4m file), or limited-range BT.709 (fed to the
// encoder's scaler). 320*200*3 bytes.
constexpr int kFullFrameBytes = 320 * 200 * 3;
void toYuv444(const std::uint8_t* rgb, std::uint8_t* out, bool fullRange601);

// The picture in a WxH frame as the window's sharp mode shows it: the largest 4:3 area that fits
// (even sizes), centred on black; an integer nearest-neighbour step, then smooth scaling to it.
struct SharpFit {
  int areaWidth = 0, areaHeight = 0;  // the 4:3 picture
  int step = 1;                       // the integer prescale
  int left = 0, top = 0;              // its place in the frame
};
SharpFit sharpFit(int width, int height);
// The same as an ffmpeg filter chain from 320x200 to WxH with square pixels.
std::string sharpFilter(int width, int height);

}  // namespace host
