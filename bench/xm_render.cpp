// Render speed of the XM player on the corpus: seconds of music per CPU second, stereo float
// at 44.1 kHz, once through each module. `music_x` is that figure (times real time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/format/xm.h"
#include "kit/replay/player.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kRate = 44100;

struct Song {
  std::string name;
  kit::ModulePtr module;
};

// Loaded and sorted once, on the first call. Directory order is unspecified, so sorting by name
// keeps the indexes and the report order steady between runs. A missing folder gives an empty
// list.
std::vector<Song>& songs() {
  static std::vector<Song> list = [] {
    std::vector<Song> out;
    fs::path dir = fs::path(DEMO_CORPUS_DIR) / "xm";
    if (!fs::exists(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() != ".xm") continue;
      std::string error;
      // A module that fails to load gets no entry, so indexes count loaded modules only.
      if (auto m = kit::loadXmFile(e.path().string(), &error)) out.push_back({e.path().stem().string(), std::move(m)});
    }
    std::sort(out.begin(), out.end(), [](const Song& a, const Song& b) { return a.name < b.name; });
    return out;
  }();
  return list;
}

// Plays one pass and returns its length in frames.
std::uint64_t renderOnce(const kit::Module& m, kit::Interpolation interp, std::vector<float>& buffer) {
  kit::Player player(m, kRate, interp);
  // With looping on, the song might never report its end, which is the only way out of the loop
  // below.
  player.setLooping(false);
  std::uint64_t total = 0;
  for (;;) {
    std::uint32_t frames = player.tick();
    // Tested between tick and render, so the tick that reports the end is neither rendered nor
    // counted.
    if (player.ended()) break;
    // Two floats per frame: a tick of 882 frames needs 1764. The buffer only grows and is shared
    // between passes, so reallocation soon stops.
    if (buffer.size() < 2 * std::size_t(frames)) buffer.resize(2 * std::size_t(frames));
    player.render(buffer.data(), frames);
    benchmark::DoNotOptimize(buffer.data());
    total += frames;
  }
  return total;
}

// A negative index plays the whole corpus; otherwise it selects one entry of songs().
void renderSongs(benchmark::State& state, int index, kit::Interpolation interp) {
  std::vector<float> buffer;
  double seconds = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < songs().size(); ++i) {
      if (index >= 0 && std::size_t(index) != i) continue;
      seconds += double(renderOnce(*songs()[i].module, interp, buffer)) / kRate;
    }
  }
  // kIsRate divides by the measured CPU time: 600 seconds of music rendered in 2 CPU seconds gives
  // 300.
  state.counters["music_x"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void registerAll() {
  benchmark::RegisterBenchmark("xm_render/corpus/linear", renderSongs, -1, kit::Interpolation::Linear)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  benchmark::RegisterBenchmark("xm_render/corpus/cubic", renderSongs, -1, kit::Interpolation::Cubic)
      ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  // Registered at run time because the names are known only after the folder is read.
  for (std::size_t i = 0; i < songs().size(); ++i) {
    benchmark::RegisterBenchmark(("xm_render/" + songs()[i].name).c_str(), renderSongs, int(i),
                                 kit::Interpolation::Linear)
        ->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
