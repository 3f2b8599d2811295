#include "effects/blur.h"

namespace {
constexpr int kRow = 320;
}

// Works in chunks of at most one row. Within a chunk the right, lower and upper neighbours do not
// depend on the chunk's own results (the upper ones are final, the right and lower ones still
// old), so their sum is formed first in a loop the compiler can vectorise; only the chain through
// the left neighbour is left serial.
void fourNeighbourBlur(std::uint8_t* buffer, int first, int count) {
  std::uint16_t others[kRow];
  const int end = first + count;
  for (int start = first; start < end; start += kRow) {
    const int length = end - start < kRow ? end - start : kRow;
    std::uint8_t* p = buffer + start;
    for (int i = 0; i < length; ++i) {
      others[i] = static_cast<std::uint16_t>(p[i + 1] + p[i + kRow] + p[i - kRow]);
    }
    unsigned left = p[-1];
    for (int i = 0; i < length; ++i) {
      left = (left + others[i]) >> 2;
      p[i] = static_cast<std::uint8_t>(left);
    }
  }
}
