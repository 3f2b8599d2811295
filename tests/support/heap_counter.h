#pragma once
// The count of heap allocations kept by the operator new of support/counting_new.h, which one
// source file of the test program includes.
#include <atomic>

namespace testing_support {
inline std::atomic<long> heapAllocations{0};
}  // namespace testing_support
