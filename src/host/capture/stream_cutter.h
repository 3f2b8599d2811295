#pragma once
// An encoder's raw H.264 stream cut back into its chunks: every chunk of `chunkFrames` frames
// starts with a frame, and every frame with an access unit delimiter (a start code, 00 00 01 or
// 00 00 00 01, and a NAL header of type 9). A chunk is whole once the next one's first frame
// begins, or the stream ends. Fed the stream piece by piece as it is read.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

struct CutChunk {
  std::vector<std::uint8_t> stream;
  std::vector<std::uint32_t> frameStarts;  // in the stream, the first at 0 (or anything before it)
};

class StreamCutter {
 public:
  explicit StreamCutter(int chunkFrames) : chunkFrames_(chunkFrames) {}
  // The next piece of the stream; returns the chunks it made whole, in order.
  std::vector<CutChunk> take(const std::uint8_t* data, std::size_t size);
  // At the stream's end: what it holds of the chunk it was in (no stream when nothing).
  CutChunk rest();

 private:
  int chunkFrames_;
  std::vector<std::uint8_t> bytes_;          // from the start of the chunk being read
  std::vector<std::uint32_t> starts_;        // of its frames, from its start
  long frame_ = 0;                           // delimiters seen
  int zeros_ = 0, lead_ = 2;                 // the start code being read
  bool header_ = false;
};

}  // namespace host
