#pragma once
// In-place smoothing of a run of a ScreenBuffer by its four neighbours.
#include <cstdint>

// buffer[p] = (left + right + below + above) / 4 for p = first .. first + count - 1, ascending, in
// place: the left and upper neighbours already hold their new values. The caller keeps
// first >= 320 and first + count - 1 <= 63,679 so that every neighbour lies inside the buffer.
void fourNeighbourBlur(std::uint8_t* buffer, int first, int count);
