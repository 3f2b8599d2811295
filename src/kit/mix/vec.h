#pragma once
// Four-lane vectors in the compilers' generic vector extension (GCC and clang): SSE2 on x86-64,
// scalar code where a target has no vector unit. Loads and stores go through memcpy, so any
// alignment will do.
#include <cstdint>
#include <cstring>

namespace kit::vec {

typedef float F4 __attribute__((vector_size(16)));
typedef std::int32_t I4 __attribute__((vector_size(16)));
typedef std::uint32_t U4 __attribute__((vector_size(16)));

inline F4 splat(float x) { return F4{x, x, x, x}; }
inline F4 load(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
inline F4 min(F4 a, F4 b) { return b < a ? b : a; }
inline F4 max(F4 a, F4 b) { return b > a ? b : a; }

}  // namespace kit::vec
