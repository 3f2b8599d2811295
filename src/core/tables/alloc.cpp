/*
 * Wraps malloc so that a null result never reaches the caller: handler first, then abort.
 */
#include "core/tables/alloc.h"

#include <cstdio>
#include <cstdlib>

void (*OutOfMemoryHandler)() = nullptr;

void* showAlloc(std::size_t bytes) {
  void* block = std::malloc(bytes);
  if (!block) {
    if (OutOfMemoryHandler) OutOfMemoryHandler();
    std::fputs("out of memory\n", stderr);
    std::abort();
  }
  return block;
}
