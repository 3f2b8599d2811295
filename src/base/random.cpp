/*
 * Steps a linear congruential generator modulo 2^32 and returns bits 16 to 30.
 */
#include "base/random.h"

std::uint32_t RandomState = 1;

std::uint32_t nextRandom() {
  RandomState = RandomState * 1103515245u + 12345u;
  return (RandomState >> 16) & 0x7FFF;
}
