#pragma once
// Per-byte passes over ScreenBuffers that several scenes share: the four-neighbour blur and the
// copy of a picture's non-zero bytes.
#include <cstdint>

// buffer[p] = (left + right + below + above) / 4 for p = first .. first + count - 1, ascending, in
// place: the left and upper neighbours already hold their new values. The caller keeps
// first >= 320 and first + count - 1 <= 63,679 so that every neighbour lies inside the buffer.
void fourNeighbourBlur(std::uint8_t* buffer, int first, int count);

// destination[i] = source[i] wherever source[i] is not 0, for i < count: colour 0 is transparent.
void copyNonZero(const std::uint8_t* source, std::uint8_t* destination, int count);
