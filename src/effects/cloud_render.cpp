// The cloud's per-frame work: rotation, projection, plotting and composition.
#include <cstring>

#include "core/tables/tables.h"
#include "effects/blur.h"
#include "effects/cloud.h"
#include "music/music.h"

namespace {

constexpr float kEyeDistance = 1024.0f;
constexpr float kCentreX = 160.0f;
constexpr float kCentreY = 100.0f;

// Truncation toward zero; what is not a finite number in the 32-bit range lands far off-screen.
std::int32_t toScreen(float v) {
  if (!(v > -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace

void rotateCloud() {
  const std::uint8_t ax = PointCloud.angleX, ay = PointCloud.angleY, az = PointCloud.angleZ;
  const float cx = CosTable[ax], sx = SinTable[ax];
  const float cy = CosTable[ay], sy = SinTable[ay];
  const float cz = CosTable[az], sz = SinTable[az];
  const CloudPoint* in = PointCloud.positions;
  CloudPoint* out = PointCloud.work;
  for (std::uint32_t i = 0; i < PointCloud.count; ++i) {
    float x = in[i].x, y = in[i].y, z = in[i].z;
    if (ax != 0) {
      const float y2 = y * cx - z * sx;
      z = z * cx + y * sx;
      y = y2;
    }
    if (ay != 0) {
      const float z2 = z * cy - x * sy;
      x = z * sy + x * cy;
      z = z2;
    }
    if (az != 0) {
      const float x2 = x * cz - y * sz;
      y = y * cz + x * sz;
      x = x2;
    }
    out[i].x = x;
    out[i].y = y;
    out[i].z = z;
  }
}

void projectCloud() {
  const float camX = PointCloud.camera[0], camY = PointCloud.camera[1], camZ = PointCloud.camera[2];
  const float scale = projectionScale;
  CloudPoint* p = PointCloud.work;
  for (std::uint32_t i = 0; i < PointCloud.count; ++i) {
    const float zz = p[i].z + camZ;
    if (zz < kEyeDistance) {
      const float depth = kEyeDistance - zz;
      p[i].screenX = toScreen((p[i].x + camX) * scale / depth + kCentreX);
      p[i].screenY = toScreen(kCentreY - (p[i].y + camY) * scale / depth);
    } else {
      // On or beyond the eye plane, or not a number: no division.
      p[i].screenX = toScreen((p[i].x + camX) * scale + kCentreX);
      p[i].screenY = toScreen(kCentreY - (p[i].y + camY) * scale);
    }
  }
}

namespace {

// Where a point off the plot bounds draws instead: a scratch area with room for the arms, so the
// bounds test picks a pointer rather than a branch (half the points of a scattered cloud are off
// screen, in no predictable order). Nothing reads it.
std::uint8_t offScreen[3 * 320];

inline void plotPoint(const CloudPoint& point, std::uint8_t* buffer) {
  const std::int32_t sx = point.screenX;
  const std::int32_t sy = point.screenY;
  // sx in 1..318 and sy in 2..197, as unsigned ranges
  const bool inside = (static_cast<std::uint32_t>(sx) - 1u < 318u) & (static_cast<std::uint32_t>(sy) - 2u < 196u);
  // Read for every point: a sync event in the middle of a frame recolours the points after it.
  const bool beat = MusicSync.value.load(std::memory_order_relaxed) == 5;
  const std::uint8_t centre = beat ? kBeatPlotCentre : kPlotCentre;
  const std::uint8_t arms = beat ? kBeatPlotArms : kPlotArms;
  std::uint8_t* at = inside ? buffer + RowOffsets[inside ? sy : 0] + sx : offScreen + 320 + 1;
  at[0] = centre;
  at[-320] = arms;
  at[320] = arms;
  at[-1] = arms;
  at[1] = arms;
}

}  // namespace

void plotCloudPoint(std::uint32_t index, std::uint8_t* buffer) { plotPoint(PointCloud.work[index], buffer); }

void drawCloud(std::uint32_t tick, std::uint8_t* buffer) {
  double wanted = tick * 3.05;
  std::uint64_t n = static_cast<std::uint64_t>(wanted);
  if (n > PointCloud.count) n = PointCloud.count;
  const CloudPoint* work = PointCloud.work;
  for (std::uint32_t i = 0; i < n; ++i) plotPoint(work[i], buffer);
}

void composeCloudFrame(const std::uint8_t* layer, const std::uint8_t* title, std::uint8_t* frame) {
  std::memcpy(frame, layer, kScreenBytes);
  copyNonZero(title, frame, kScreenBytes);
}
