#pragma once
// The show's pseudo-random generator: state * 1103515245 + 12345, 15-bit results.
#include <cstdint>

extern std::uint32_t RandomState;  // 1 at program start, never reseeded
std::uint32_t nextRandom();
