#pragma once
// Keyframe path follower: a target moves from key to key in straight lines, a fixed distance per
// step, and the position covers 1/divisor of the remaining distance to it on every step.
#include <cstdint>
#include <memory>
#include <vector>

enum PathKeyKind : std::uint16_t {
  keyNormal = 0,
  keyFirst = 4,
  keyLast = 5,
  keyLoopEnd = 6,
  keyLoopStart = 7,
};

enum PathStatus : std::uint16_t {
  pathRunning = 0,
  pathKeyChanged = 2,
  pathNotStarted = 0x8000,
  pathRefused = 0xA000,
  pathStarted = 0xFFF0,
  pathOnLastKey = 0xFFF1,
  pathFinished = 0xFFFF,
};

struct PathKey {
  float x = 0, y = 0, z = 0;
  float stepX = 0, stepY = 0, stepZ = 0;
  float duration = 0;
  float divisor = 0;
  float divisorStep = 0;
  std::uint16_t event = 0;
  std::uint16_t kind = keyNormal;
  PathKey* prev = nullptr;
  PathKey* next = nullptr;
};

// Key kinds and links are always kept up to date.
class PathFollower {
 public:
  PathFollower() = default;

  void createKeys(std::int32_t count);
  void setKey(std::int32_t index, const PathKey& record);
  void resetLinks();
  void makeLoop(std::int32_t first, std::int32_t last);
  void removeLoop();
  void computeKeySteps(std::int32_t index);
  void computeAllSteps();
  void start();
  void step();
  void release();
  void setTolerance(float value);
  static PathKey makeKey(float x, float y, float z, float duration, float divisor, std::uint16_t event,
                         std::uint16_t kind);

  PathKey& key(std::int32_t index) { return *keys[index]; }

  // Fields the tunnel leaves as static storage had them (zero) are zero here as well.
  std::int32_t keyCount = 0;
  float duration = 0;
  float divisor = 0;
  float divisorStep = 0;
  std::int32_t looping = 0;
  std::int32_t loopStart = 0;
  std::int32_t loopEnd = 0;
  float targetX = 0, targetY = 0, targetZ = 0;
  float targetStepX = 0, targetStepY = 0, targetStepZ = 0;
  float tolerance = 0.01f;
  std::int32_t currentKey = 0;
  std::int32_t frameInKey = 0;
  std::vector<std::unique_ptr<PathKey>> keys;
  float previousX = 0, previousY = 0, previousZ = 0;
  float positionX = 0, positionY = 0, positionZ = 0;
  std::uint16_t event = 0x8000;
  std::uint16_t status = pathNotStarted;
};
