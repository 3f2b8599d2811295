#pragma once
// The samples of a 16-bit PCM WAV file, interleaved as stored (any chunks before "data" skipped);
// empty when there is no data chunk.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testing_support {

inline std::vector<std::int16_t> wavSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
  };
  std::vector<std::int16_t> out;
  for (std::size_t pos = 12; pos + 8 <= b.size();) {
    const std::uint32_t size = u32(pos + 4);
    if (b[pos] == 'd' && b[pos + 1] == 'a' && b[pos + 2] == 't' && b[pos + 3] == 'a') {
      const std::size_t end = std::min<std::size_t>(b.size(), pos + 8 + std::size_t(size));
      for (std::size_t i = pos + 8; i + 1 < end; i += 2) out.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
      return out;
    }
    pos += 8 + std::size_t(size) + (size & 1);
  }
  return out;
}

}  // namespace testing_support
