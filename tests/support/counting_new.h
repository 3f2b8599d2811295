#pragma once
// Replaces the global operator new to count heap allocations, to show that a path makes none.
// Include it in exactly one source file of a test program.
#include <cstdlib>
#include <new>

#include "support/heap_counter.h"

__attribute__((noinline)) void* operator new(std::size_t n) {
  ++testing_support::heapAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The nothrow forms too (libraries use them): under AddressSanitizer they would otherwise come
// from its allocator and reach the free() below.
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  ++testing_support::heapAllocations;
  return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
