#pragma once
// The yardstick every frame benchmark is reported beside: one 64,000-byte copy, a ScreenBuffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

inline void BM_Memcpy64000(benchmark::State& state) {
  std::vector<std::uint8_t> a(64000, 7), b(64000);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(a.size()));
}
BENCHMARK(BM_Memcpy64000);
