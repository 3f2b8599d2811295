#pragma once
// Heap blocks for the show. An exhausted heap ends the show through the handler the start-up
// installs (killProcess with "Out of memory") instead of writing through a null pointer.
#include <cstddef>

extern void (*OutOfMemoryHandler)();
void* showAlloc(std::size_t bytes);
