#pragma once
// The four-neighbour blur as defined, one byte at a time, in place and ascending: the oracle the
// fast blur and the scenes that use it are checked against.
#include <cstdint>
#include <random>
#include <vector>

inline void referenceBlur(std::uint8_t* b, int first, int count) {
  for (int p = first; p < first + count; ++p) {
    b[p] = static_cast<std::uint8_t>((b[p - 1] + b[p + 1] + b[p + 320] + b[p - 320]) / 4);
  }
}

// A screen of noise: almost every byte of it changes under a blur, so a pass that covers one byte
// too many or too few shows.
inline std::vector<std::uint8_t> noiseScreen(unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> screen(64000);
  for (auto& byte : screen) byte = static_cast<std::uint8_t>(random());
  return screen;
}
