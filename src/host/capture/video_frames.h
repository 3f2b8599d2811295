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
// The colour is converted once per source pixel and its planes are scaled as the window scales
// the picture (each output pixel one source pixel or a mix of two along each axis), so the work
// per output pixel is a copy or a mix of bytes; only rows whose source rows changed are redone.
// The frames are made in two buffers by turns, so one can be read (an encoder's pipe holding its
// pages) while the next is made; each is brought up to date with the rows changed since it was
// last made.
class SizedFrames {
 public:
  SizedFrames(int width, int height);
  std::size_t bytes() const { return frames_[0].size(); }
  // Takes a scanned-out picture (320x200 8-bit RGB) and returns the frame, which stays as it is
  // until the call after next.
  const std::uint8_t* convert(const std::uint8_t* rgb);

 private:
  void expandRow(int sy);  // source row sy's planes scaled across, bars included
  void lumaRow(int y, std::uint8_t* frame);     // a row of the picture's band of the frame
  void chromaRow(int cy, std::uint8_t* frame);  // a chroma row, the mean of its two frame rows

  int width_, height_;
  PictureScaler scaler_;
  PixelRect rect_;
  // The column taps as runs: `length` columns from `at` on that copy source column `a`, or one
  // column mixing a and b (length 0).
  struct ColumnRun {
    std::uint16_t at, length, a, b, w;
  };
  std::vector<ColumnRun> columnRuns_;
  std::vector<std::uint8_t> source_;            // the last picture, 320x200 RGB
  std::vector<std::uint8_t> sourceYuv_;         // its planes, 3 x 320x200
  std::vector<bool> rowChanged_;                // of the source, in the last picture
  std::vector<bool> behind_[2];                 // source rows each buffer has yet to take
  std::vector<std::uint8_t> lumaAcross_;        // 200 rows of width W
  std::vector<std::uint8_t> chromaAcross_;      // 200 rows of W/2 Cb, then W/2 Cr
  std::vector<std::uint8_t> planeRow_;          // a chroma row across, its bars black
  std::vector<std::uint8_t> mixed_;             // a row being mixed
  std::vector<std::uint8_t> frames_[2];
  int next_ = 0;  // the buffer the next frame goes into
  bool fresh_ = true;
};

}  // namespace host
