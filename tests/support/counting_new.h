#pragma once
// Replaces the global operator new to count heap allocations, to show that a path makes none,
// and the bytes they hold, to show how much a path takes at most.
// Include it in exactly one source file of a test program.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "support/heap_counter.h"

namespace testing_support {
inline void* counted(void* p) {
  if (!p) return p;
  ++heapAllocations;
  const long now = heapBytes += long(malloc_usable_size(p));
  long peak = heapPeak.load();
  while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
inline void uncounted(void* p) {
  if (p) heapBytes -= long(malloc_usable_size(p));
  std::free(p);
}
}  // namespace testing_support

__attribute__((noinline)) void* operator new(std::size_t n) {
  if (void* p = testing_support::counted(std::malloc(n ? n : 1))) return p;
  throw std::bad_alloc();
}
// The nothrow forms too (libraries use them): under AddressSanitizer they would otherwise come
// from its allocator and reach the free() below.
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return testing_support::counted(std::malloc(n ? n : 1));
}
__attribute__((noinline)) void operator delete(void* p) noexcept { testing_support::uncounted(p); }
__attribute__((noinline)) void operator delete(void* p, const std::nothrow_t&) noexcept {
  testing_support::uncounted(p);
}
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { testing_support::uncounted(p); }
