#pragma once
// What the operator new of support/counting_new.h (included by one source file of the test
// program) keeps: the count of heap allocations, the bytes in use and the most in use at once
// since the last resetHeapPeak().
#include <atomic>

namespace testing_support {
inline std::atomic<long> heapAllocations{0};
inline std::atomic<long> heapBytes{0};
inline std::atomic<long> heapPeak{0};

inline void resetHeapPeak() { heapPeak.store(heapBytes.load()); }
}  // namespace testing_support
