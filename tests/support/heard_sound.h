#pragma once
// What a window run played, as SDL's disk audio driver writes it (SDL_AUDIODRIVER=disk,
// SDL_DISKAUDIOFILE): every buffer the device took, raw interleaved 16-bit stereo frames; and
// how it compares with a recording of the same stream.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::int16_t> rawSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::int16_t> samples(raw.size() / 2);
  std::memcpy(samples.data(), raw.data(), samples.size() * 2);
  return samples;
}

// The frames of `heard` against those of `whole` from frame `from` on, in order, until either
// ends: how many matched, and how many silent frames of `heard` were passed over between them
// (what the device plays when the mix is late on a busy machine, or while the show is paused).
// Stops at the first frame that is neither.
struct Heard {
  std::size_t matched = 0, silence = 0;
};
inline Heard compareFrames(const std::vector<std::int16_t>& heard, const std::vector<std::int16_t>& whole,
                           std::size_t from) {
  Heard h;
  for (std::size_t i = 0, j = from * 2; i + 1 < heard.size() && j + 1 < whole.size(); i += 2) {
    if (heard[i] == whole[j] && heard[i + 1] == whole[j + 1]) {
      ++h.matched;
      j += 2;
    } else if (heard[i] == 0 && heard[i + 1] == 0) {
      ++h.silence;
    } else {
      break;
    }
  }
  return h;
}

}  // namespace testing_support
