// One frame of the greetings flasher (copy a sharp quarter, blur the other three) beside a plain
// 64,000-byte copy.
#include <benchmark/benchmark.h>

#include "memcpy_baseline.h"

#include <cstring>
#include <vector>

#include "base/tables.h"
#include "effects/closing.h"
#include "music/state/sync_state.h"

namespace {


void BM_GreetingsFrame(benchmark::State& state) {
  if (!TablesBuilt) buildTables();
  for (int k = 0; k < 4; ++k) {
    allocScreenBuffer(10 + k);
    for (int i = 0; i < 64000; ++i) BufferPool[10 + k][i] = static_cast<std::uint8_t>(i * 7 + k);
  }
  std::vector<std::uint8_t> back(64000);
  std::int32_t count = 0, lastRow = 6240;
  MusicSync.value = 13;
  std::uint32_t row = 0;
  for (auto _ : state) {
    MusicSync.row = (row++ / 64) % 64;  // a new quarter now and then, as in the show
    greetingsFrame(back.data(), count, lastRow);
    if (count == 15) count = 0;
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_GreetingsFrame);

}  // namespace

BENCHMARK_MAIN();
