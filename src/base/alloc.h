#pragma once
// Heap blocks for the show. An exhausted heap ends the show through its fatal exit ("Out of
// memory") instead of writing through a null pointer.
#include <cstddef>

void* showAlloc(std::size_t bytes);
