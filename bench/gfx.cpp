// The graphics library's per-frame and load-time costs beside a plain 64,000-byte copy:
// presentFrame on a headless machine in virtual time (the copy plus the refresh bookkeeping),
// the scan-out conversion to RGB the window and the recorder pay per refresh, and the PCX decode
// of the corpus pictures.
#include <benchmark/benchmark.h>

#include "memcpy_baseline.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "host/clock.h"
#include "host/pc/machine.h"

namespace {

// The stored bytes wrap modulo 256, and i / 320 shifts each row's pattern by one more: pixel 320,
// the first of row 1, is 4161, stored as 65.
std::vector<std::uint8_t> frame() {
  std::vector<std::uint8_t> f(host::kDisplayBytes);
  for (int i = 0; i < host::kDisplayBytes; ++i) f[i] = static_cast<std::uint8_t>(i * 13 + i / 320);
  return f;
}


void BM_PresentFrameHeadless(benchmark::State& state) {
  host::installClock(host::makeVirtualClock());
  host::DisplayOptions options;
  options.presenter = host::PresenterKind::Headless;
  host::configureDisplay(options);
  setVideoMode(0x13);
  const auto f = frame();
  for (auto _ : state) {
    presentFrame(f.data());
    // The copy's destination is out of reach here, so all memory is marked as observed to keep the
    // stores from being optimised away.
    benchmark::ClobberMemory();
  }
  // Counted as in the memcpy baseline, so the two byte rates compare directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.size()));
  // Mode 3 is text mode, which undoes the 0x13 set above.
  setVideoMode(3);
}
BENCHMARK(BM_PresentFrameHeadless);

void BM_ScanoutRgb(benchmark::State& state) {
  const auto f = frame();
  std::vector<std::uint8_t> dac(768), rgb(host::kDisplayBytes * 3);
  // VGA DAC components have six bits, so the values stay within 0 to 63.
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<std::uint8_t>(i % 64);
  for (auto _ : state) {
    host::scanoutRgb(f.data(), dac.data(), rgb.data());
    benchmark::DoNotOptimize(rgb.data());
  }
}
BENCHMARK(BM_ScanoutRgb);

void BM_DecodePcx(benchmark::State& state, const char* file, int width, int height) {
  std::ifstream in(std::string(DEMO_CORPUS_DIR) + "/pcx/" + file, std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also reads as empty. SkipWithError does not leave the function,
  // hence the return.
  if (data.empty()) {
    state.SkipWithError("corpus file missing");
    return;
  }
  // Allocated once outside the loop, so only decoding is timed.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height), palette(768);
  for (auto _ : state) {
    decodePcx(data.data(), data.size(), pixels.data(), palette.data(), width, height);
    benchmark::DoNotOptimize(pixels.data());
  }
  // Counts decoded pixels, not file bytes: a 320x200 picture adds 64,000 per iteration however
  // well it is compressed.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK_CAPTURE(BM_DecodePcx, wizard_320x200, "wizard320x200.pcx", 320, 200);
BENCHMARK_CAPTURE(BM_DecodePcx, granite_320x200, "granite320x200.pcx", 320, 200);
BENCHMARK_CAPTURE(BM_DecodePcx, netscape_320x200, "netscape320x200-netpbm.pcx", 320, 200);
BENCHMARK_CAPTURE(BM_DecodePcx, rose_256x256, "rose256x256.pcx", 256, 256);

}  // namespace

BENCHMARK_MAIN();
