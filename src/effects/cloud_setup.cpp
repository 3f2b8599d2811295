// The point cloud's set-up and the morph passes.
#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/random.h"
#include "base/tables.h"
#include "effects/cloud.h"
#include "music/state/sync_state.h"

PointCloudState PointCloud;
MorphSteps stepsToFirst;
MorphSteps stepsToSecond;
std::int32_t morphStep = 0;
std::uint32_t lastMorphTick = 0;
float projectionScale = 0;

namespace {

constexpr int kWidth = kScreenWidth;
constexpr int kPixels = kScreenBytes;

// An exhausted heap ends the show through its fatal exit. Zero-filled, so steps that no
// picture pixel sets leave their points where they are.
template <typename T>
T* allocZeroed(std::uint32_t count) {
  const std::size_t bytes = sizeof(T) * (count ? count : 1);
  void* block = showAlloc(bytes);
  std::memset(block, 0, bytes);
  return static_cast<T*>(block);
}

void freeSteps(MorphSteps& steps) {
  std::free(steps.x);
  std::free(steps.y);
  std::free(steps.z);
  steps = {};
}

// Set-up runs once in the show; tests run it again, so an earlier cloud is released first.
void releaseCloud() {
  std::free(PointCloud.positions);
  std::free(PointCloud.work);
  PointCloud.positions = PointCloud.work = nullptr;
  freeSteps(stepsToFirst);
  freeSteps(stepsToSecond);
}

void allocSteps(MorphSteps& steps, std::uint32_t count) {
  steps.x = allocZeroed<float>(count);
  steps.y = allocZeroed<float>(count);
  steps.z = allocZeroed<float>(count);
}

// The step of point k toward a target, formed in double and stored as a float.
void setStep(MorphSteps& steps, std::uint32_t k, double targetX, double targetY) {
  const CloudPoint& p = PointCloud.positions[k];
  steps.x[k] = static_cast<float>((targetX - p.x) / 100);
  steps.y[k] = static_cast<float>((targetY - p.y) / 100);
  steps.z[k] = static_cast<float>(-static_cast<double>(p.z) / 100);
}

struct Target {
  double x, y;
};

// Held in float members: GCC 12 at -O2 drops a double -> float -> double round trip done on a
// pair of values at once, so the rounding must not be written as two casts back to double.
struct RoundedTarget {
  float x, y;
};

Target firstTarget(int x, int y) { return {(159 - x) * 0.83 * 5.0, (y - 100) * 5.0}; }

// The second picture's rows are centred on row 160, and its targets are rounded to floats.
RoundedTarget secondTarget(int x, int y) {
  return {static_cast<float>((159 - x) * 0.83 * 5.0), static_cast<float>((y - 160) * 5.0)};
}

// Steps toward every lit pixel of `picture` in scan order. Points beyond the picture's lit pixels
// all go to the target of its last lit pixel; with no lit pixel at all their steps stay 0 and
// they keep their start positions.
template <typename TargetOf>
void stepsToward(const std::uint8_t* picture, MorphSteps& steps, TargetOf target) {
  if (!picture) return;
  std::uint32_t k = 0;
  decltype(target(0, 0)) last{};
  for (int i = 0; i < kPixels && k < PointCloud.count; ++i) {
    if (picture[i] == 0) continue;
    last = target(i % kWidth, i / kWidth);
    setStep(steps, k++, last.x, last.y);
  }
  if (k == 0) return;
  for (; k < PointCloud.count; ++k) setStep(steps, k, last.x, last.y);
}

}  // namespace

void buildPointCloud(const std::uint8_t* first, const std::uint8_t* second, std::uint32_t litFirst,
                     std::uint32_t litSecond) {
  releaseCloud();
  const std::uint32_t count = litFirst > litSecond ? litFirst : litSecond;
  PointCloud.count = count;
  PointCloud.positions = allocZeroed<CloudPoint>(count);
  PointCloud.work = allocZeroed<CloudPoint>(count);
  allocSteps(stepsToFirst, count);
  allocSteps(stepsToSecond, count);
  PointCloud.camera[0] = 0;
  PointCloud.camera[1] = 0;
  PointCloud.camera[2] = 500;
  projectionScale = 100.0f;

  for (std::uint32_t draws = 0; draws < kWarmUpTickWord; ++draws) nextRandom();
  for (std::uint32_t i = 0; i < count; ++i) {
    CloudPoint& p = PointCloud.positions[i];
    p.x = static_cast<float>(static_cast<int>(nextRandom() % 1536) - 784);
    p.y = static_cast<float>(static_cast<int>(nextRandom() % 1536) - 784);
    p.z = static_cast<float>(static_cast<int>(nextRandom() % 1536) - 784);
  }
  stepsToward(first, stepsToFirst, firstTarget);
  stepsToward(second, stepsToSecond, secondTarget);
}

namespace {
// One pass along `steps`: +1 toward the target, -1 back toward the start position.
template <int Direction>
void applySteps(const MorphSteps& steps) {
  CloudPoint* p = PointCloud.positions;
  for (std::uint32_t i = 0; i < PointCloud.count; ++i) {
    p[i].x += Direction * steps.x[i];
    p[i].y += Direction * steps.y[i];
    p[i].z += Direction * steps.z[i];
  }
}

void morphPass(std::int32_t phase) {
  const bool toward = phase == 1 || phase == 3;
  const bool back = phase == 2 || phase == 4;
  const MorphSteps& steps = phase <= 2 ? stepsToFirst : stepsToSecond;
  if (toward && morphStep < 100) {
    applySteps<1>(steps);
    ++morphStep;
  } else if (back && morphStep > 0) {
    applySteps<-1>(steps);
    --morphStep;
  }
}
}  // namespace

void stepMorph(std::int32_t phase) {
  if (lastMorphTick == 0) lastMorphTick = TickCounter.load();
  for (std::uint32_t r = 0; TickCounter.load() + 1 - lastMorphTick > r; ++r) morphPass(phase);
  lastMorphTick = TickCounter.fetch_add(1) + 1;
}
