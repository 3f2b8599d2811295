#pragma once
// The 320x200 picture scaled on the CPU to an output size, in 0x00RRGGBB pixels: the window's
// picture where no GPU draws it (host/sdl/drawing.h; the GPU path scales on its own and uses this
// only for screenshots), and the sized recordings (video_frames.h). Only the rows whose source
// rows changed are redone, so a still or partly changing picture costs next to nothing; the
// window then sends just those rows to the screen.
#include <cstdint>
#include <vector>

#include "host/pc/machine.h"

namespace host {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where the picture goes in an output of `outW` x `outH` pixels:
//  sharp    the largest 4:3 rectangle, centred;
//  integer  every source pixel the same whole block of pixels, centred: of the blocks that fit,
//           from square ones to the 4:3 monitor's tall ones (5 wide by 6 high is exact), the
//           one that gives the tallest picture, and of those the one nearest 4:3;
//  stretch  the whole output.
PixelRect pictureRect(Scaling scaling, int outW, int outH);
// The pixel block of integer scaling `across` pixels wide: its height, `across` x 6/5 rounded.
int blockHeight(int across);

// Rows [first, last) of the scaled picture.
struct RowSpan {
  int first = 0, last = 0;
};

class PictureScaler {
 public:
  // A new output size or mode: the next update redoes every row.
  void configure(Scaling scaling, int outW, int outH);
  // Takes a scanned-out picture (320x200 8-bit RGB) and returns the rows of the scaled picture it
  // changed, which render() then draws.
  const std::vector<RowSpan>& update(const std::uint8_t* rgb);
  const std::vector<RowSpan>& spans() const { return spans_; }  // of the last update

  const PixelRect& rect() const { return rect_; }  // in the output
  // Rows [first, last) of the scaled picture into `dst` (its row `first` first), `pitch` bytes apart.
  void render(int first, int last, std::uint32_t* dst, std::size_t pitch) const;
  // The scaled picture as 8-bit RGB, as the viewer sees it (screenshots).
  std::vector<std::uint8_t> rgb() const;

  // Each output pixel along one axis mixes two source pixels: (a * (256 - w) + b * w) / 256.
  struct Tap {
    int a = 0, b = 0, w = 0;
  };
  // Of each column and row of the scaled picture (rect()), for scaling other planes the same way.
  const std::vector<Tap>& columnTaps() const { return columns_; }
  const std::vector<Tap>& rowTaps() const { return rows_; }

 private:
  static std::vector<Tap> sharpTaps(int source, int output, int prescale);
  static std::vector<Tap> blockTaps(int source, int block);
  void expandRow(int sy);

  PixelRect rect_;
  std::vector<Tap> columns_, rows_;
  bool columnsMix_ = false;  // false when every output column is a plain copy of one source column
  int columnRun_ = 0;        // n when every source column becomes n output columns, else 0
  std::vector<std::uint32_t> source_;    // 320x200, as last seen
  std::vector<std::uint32_t> expanded_;  // each source row scaled across, 200 x rect_.w
  std::vector<bool> sourceChanged_;
  std::vector<RowSpan> spans_;
  bool fresh_ = true;  // nothing drawn since configure
};

}  // namespace host
