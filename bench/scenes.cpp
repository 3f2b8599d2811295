// One frame of each scene, rendered into buffers (no refresh wait), and the blur alone, beside a
// plain 64,000-byte copy.
#include <benchmark/benchmark.h>

#include "memcpy_baseline.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/random.h"
#include "base/tables.h"
#include "effects/blur.h"
#include "effects/cloud.h"
#include "effects/tunnel.h"
#include "gfx/pcx.h"
#include "music/state/sync_state.h"

namespace {


std::vector<std::uint8_t> noisyLayer() {
  std::vector<std::uint8_t> layer(64000);
  for (int i = 0; i < 64000; ++i) layer[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  return layer;
}

void BM_FourNeighbourBlur(benchmark::State& state) {
  auto layer = noisyLayer();
  for (auto _ : state) {
    fourNeighbourBlur(layer.data(), 320, 63359);
    benchmark::DoNotOptimize(layer.data());
  }
}
BENCHMARK(BM_FourNeighbourBlur);

// A cloud of `points` points halfway between its start positions and a picture: a morph pass,
// rotation, projection, plotting every point, blur and composition under a title picture.
void cloudFrames(benchmark::State& state, std::uint32_t points) {
  std::vector<std::uint8_t> picture(64000, 0);
  for (std::uint32_t k = 0; k < points; ++k) picture[(k * 7919u) % 64000] = 1;
  RandomState = 1;
  buildPointCloud(picture.data(), picture.data(), points, points);
  morphStep = 0;
  lastMorphTick = 0;
  TickCounter = 1;
  for (int i = 0; i < 50; ++i) stepMorph(1);
  auto layer = noisyLayer();
  std::vector<std::uint8_t> title(64000, 0), frame(64000);
  for (int i = 0; i < 64000; i += 3) title[i] = static_cast<std::uint8_t>(i % 2);
  MusicSync.value = 0;
  std::int32_t phase = 1;
  for (auto _ : state) {
    phase = morphStep == 100 ? 2 : morphStep == 0 ? 1 : phase;
    stepMorph(phase);
    ++PointCloud.angleX;
    --PointCloud.angleY;
    PointCloud.angleZ = static_cast<std::uint8_t>(PointCloud.angleZ - 2);
    rotateCloud();
    projectCloud();
    drawCloud(0xFFFFFF, layer.data());
    fourNeighbourBlur(layer.data(), 320, 63359);
    composeCloudFrame(layer.data(), title.data(), frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["points"] = points;
}

void BM_CloudFrame(benchmark::State& state) { cloudFrames(state, static_cast<std::uint32_t>(state.range(0))); }
BENCHMARK(BM_CloudFrame)->Arg(8000);

// A tunnel frame with a credit picture over the bottom rows, on a map shaped like the real one
// (angle around the centre in the low byte, an inverted root of the distance in the high byte).
void BM_TunnelFrame(benchmark::State& state) {
  std::vector<std::uint16_t> map(640 * 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 640; ++x) {
      const double angle = std::atan2(x - 320, y - 200) / 0.02442 * 3.0;
      const double radial = 255.0 - std::sqrt(std::sqrt(std::hypot(x - 320, y - 200) * 200.0) * 30.0) * 4.0;
      map[y * 640 + x] = static_cast<std::uint16_t>((static_cast<int>(angle) & 0xFF) |
                                                    ((static_cast<int>(radial) & 0xFF) << 8));
    }
  }
  tunnelMap = map.data();
  std::vector<std::uint8_t> texture(65536), rendered(64000), frame(64000), overlay(64000, 0);
  for (int i = 0; i < 65536; ++i) texture[i] = static_cast<std::uint8_t>((i ^ (i >> 8)) & 0xFF);
  for (int i = 48000; i < 64000; i += 5) overlay[i] = 200;
  windowX = 0;
  windowY = 0;
  int frameNumber = 0;
  for (auto _ : state) {
    ++textureFrame;
    textureScroll = static_cast<std::uint8_t>(textureScroll - 2);
    windowX = (frameNumber * 3) % 321;
    windowY = (frameNumber * 2) % 201;
    ++frameNumber;
    drawTunnel(texture.data(), rendered.data());
    composeTunnelFrame(rendered.data(), overlay.data(), frame.data());
    benchmark::DoNotOptimize(frame.data());
  }
  tunnelMap = nullptr;
}
BENCHMARK(BM_TunnelFrame);

// The point count of the default data set: the larger lit-pixel count of the two morph pictures in
// data/ below the current directory (the build directory), 0 when they are not there.
std::uint32_t defaultDataPoints() {
  allocScreenBuffer(5);
  allocScreenBuffer(6);
  const std::uint32_t first = loadAndCount("data\\mapkwa.pcx", 5);
  const std::uint32_t second = loadAndCount("data\\map83.pcx", 6);
  freeScreenBuffer(5);
  freeScreenBuffer(6);
  return first > second ? first : second;
}

}  // namespace

int main(int argc, char** argv) {
  buildTables();
  if (const std::uint32_t points = defaultDataPoints()) {
    benchmark::RegisterBenchmark("BM_CloudFrame/defaultData",
                                 [points](benchmark::State& state) { cloudFrames(state, points); });
  } else {
    std::fprintf(stderr, "no data/mapkwa.pcx or data/map83.pcx here: run from the build directory\n");
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
