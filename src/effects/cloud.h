#pragma once
// The point-cloud morph scene: a turning cloud of points that gathers into two pictures on the
// music's beats, drawn into a never-cleared layer that the blur fades.
#include <cstdint>

struct CloudPoint {
  float x, y, z;
  std::int32_t screenX, screenY;
};

struct PointCloudState {
  std::uint32_t count = 0;
  CloudPoint* positions = nullptr;  // the morphing positions (x, y, z only)
  CloudPoint* work = nullptr;       // each frame's rotated and projected copy
  float camera[3] = {0, 0, 0};
  // Not set by the set-up: the cloud starts square to the camera.
  std::uint8_t angleX = 0, angleY = 0, angleZ = 0;
};

struct MorphSteps {
  float* x = nullptr;
  float* y = nullptr;
  float* z = nullptr;
};

extern PointCloudState PointCloud;
extern MorphSteps stepsToFirst;
extern MorphSteps stepsToSecond;
extern std::int32_t morphStep;       // 0..100 passes away from the start positions
extern std::uint32_t lastMorphTick;  // 0: none remembered yet
extern float projectionScale;

// No BIOS data area here: the warm-up reads this fixed word instead of the timer tick count, so
// every run draws the same cloud. 88 is the low word of the tick count at noon (786,520 ticks).
constexpr std::uint16_t kWarmUpTickWord = 88;

// Plot colours (centre, arms).
constexpr std::uint8_t kPlotCentre = 130, kPlotArms = 77;
constexpr std::uint8_t kBeatPlotCentre = 157, kBeatPlotArms = 127;

void initPointCloud();
// The set-up's work after the pictures are loaded: counts, start positions and steps, from the
// pictures in `first` and `second` (320x200 each) with litFirst / litSecond lit pixels.
void buildPointCloud(const std::uint8_t* first, const std::uint8_t* second, std::uint32_t litFirst,
                     std::uint32_t litSecond);
void stepMorph(std::int32_t phase);
void rotateCloud();
void projectCloud();
void plotCloudPoint(std::uint32_t index, std::uint8_t* buffer);
// Plots points 0 .. n-1, n = trunc(tick * 3.05) limited to the point count.
void drawCloud(std::uint32_t tick, std::uint8_t* buffer);
// Slot 1 into `frame`, then the non-zero bytes of `title` over it.
void composeCloudFrame(const std::uint8_t* layer, const std::uint8_t* title, std::uint8_t* frame);

// A beat is a sync-5 event on a row other than the one remembered at the previous beat. Counts it
// into beatCount and remembers its row; true on a new beat. The tunnel counts its beats this way too.
bool countBeat(std::uint32_t& rememberedRow, std::int32_t& beatCount);

struct MorphSceneState {
  std::int32_t fadeLevel = 63;
  std::int32_t beatCount = 0;
  std::uint32_t rememberedRow = 0;
  std::int32_t morphPhase = 0;
};
// One frame of the scene, presented at its end.
void morphFrame(MorphSceneState& scene);
void runMorphScene();
