/*
 * Wraps malloc; a null result ends the program, even for zero bytes.
 */
#include "base/alloc.h"

#include <cstdlib>

#include "base/fatal.h"

void* showAlloc(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) fatalExit("Out of memory");
  return block;
}
