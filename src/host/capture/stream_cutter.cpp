#include "host/capture/stream_cutter.h"

#include <algorithm>

namespace host {

std::vector<CutChunk> StreamCutter::take(const std::uint8_t* data, std::size_t size) {
  const std::size_t from = bytes_.size();
  bytes_.insert(bytes_.end(), data, data + size);
  // Where the chunks this piece ended begin and end in bytes_.
  struct Ended {
    std::size_t begin, end;
    std::vector<std::uint32_t> starts;
  };
  std::vector<Ended> ended;
  std::size_t chunkStart = 0;
  for (std::size_t i = from; i < bytes_.size(); ++i) {
    const std::uint8_t b = bytes_[i];
    if (header_ && (b & 0x1f) == 9) {
      const std::size_t at = i - 1 - static_cast<std::size_t>(lead_);
      if (frame_++ == 0 || (frame_ - 1) % chunkFrames_ != 0) {
        starts_.push_back(static_cast<std::uint32_t>(at - chunkStart));
      } else {
        ended.push_back({chunkStart, at, std::move(starts_)});
        starts_.assign(1, 0);
        chunkStart = at;
      }
    }
    header_ = b == 1 && zeros_ >= 2;
    if (header_) lead_ = std::min(zeros_, 3);
    zeros_ = b == 0 ? zeros_ + 1 : 0;
  }
  std::vector<CutChunk> whole(ended.size());
  for (std::size_t i = 0; i < ended.size(); ++i) {
    // A chunk that is all but the end of what was read takes the bytes as they are (no copy of a
    // chunk that can be tens of megabytes); the rest starts the next one.
    const Ended& e = ended[i];
    whole[i].frameStarts = std::move(ended[i].starts);
    if (i + 1 == ended.size() && e.begin == 0) {
      whole[i].stream.swap(bytes_);
      bytes_.reserve(whole[i].stream.size() + whole[i].stream.size() / 4);
      bytes_.assign(whole[i].stream.begin() + static_cast<std::ptrdiff_t>(e.end), whole[i].stream.end());
      whole[i].stream.resize(e.end);
      chunkStart = 0;
    } else {
      whole[i].stream.assign(bytes_.begin() + static_cast<std::ptrdiff_t>(e.begin),
                             bytes_.begin() + static_cast<std::ptrdiff_t>(e.end));
    }
  }
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(chunkStart));
  return whole;
}

CutChunk StreamCutter::rest() {
  CutChunk last;
  last.stream.swap(bytes_);
  last.frameStarts.swap(starts_);
  return last;
}

}  // namespace host
