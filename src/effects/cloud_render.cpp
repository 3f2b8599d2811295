// The cloud's per-frame work: rotation, projection, plotting and composition.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/tables.h"
#include "effects/blur.h"
#include "effects/cloud.h"
#include "music/state/sync_state.h"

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

namespace {

struct Camera {
  float x, y, z, scale;
};

inline void projectPoint(CloudPoint& p, const Camera& cam) {
  const float zz = p.z + cam.z;
  if (zz < kEyeDistance) {
    const float depth = kEyeDistance - zz;
    p.screenX = toScreen((p.x + cam.x) * cam.scale / depth + kCentreX);
    p.screenY = toScreen(kCentreY - (p.y + cam.y) * cam.scale / depth);
  } else {
    // On or beyond the eye plane, or not a number: no division.
    p.screenX = toScreen((p.x + cam.x) * cam.scale + kCentreX);
    p.screenY = toScreen(kCentreY - (p.y + cam.y) * cam.scale);
  }
}

#if defined(__SSE2__)
// Four points at once, with the same single-precision operations in the same order; both
// branches are formed and the eye-plane test picks one per point. The truncating conversion
// gives -2^31 for what is not a number or lies outside the 32-bit range, as toScreen does.
void projectFour(CloudPoint* p, const Camera& cam) {
  const __m128 x = _mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x);
  const __m128 y = _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y);
  const __m128 z = _mm_setr_ps(p[0].z, p[1].z, p[2].z, p[3].z);
  const __m128 eye = _mm_set1_ps(kEyeDistance);
  const __m128 scale = _mm_set1_ps(cam.scale);
  const __m128 zz = _mm_add_ps(z, _mm_set1_ps(cam.z));
  const __m128 inFront = _mm_cmplt_ps(zz, eye);
  const __m128 depth = _mm_sub_ps(eye, zz);
  const __m128 nx = _mm_mul_ps(_mm_add_ps(x, _mm_set1_ps(cam.x)), scale);
  const __m128 ny = _mm_mul_ps(_mm_add_ps(y, _mm_set1_ps(cam.y)), scale);
  auto pick = [&](__m128 divided, __m128 undivided) {
    return _mm_or_ps(_mm_and_ps(inFront, divided), _mm_andnot_ps(inFront, undivided));
  };
  const __m128 sx = _mm_add_ps(pick(_mm_div_ps(nx, depth), nx), _mm_set1_ps(kCentreX));
  const __m128 sy = _mm_sub_ps(_mm_set1_ps(kCentreY), pick(_mm_div_ps(ny, depth), ny));
  alignas(16) std::int32_t outX[4], outY[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(outX), _mm_cvttps_epi32(sx));
  _mm_store_si128(reinterpret_cast<__m128i*>(outY), _mm_cvttps_epi32(sy));
  for (int k = 0; k < 4; ++k) {
    p[k].screenX = outX[k];
    p[k].screenY = outY[k];
  }
}
#endif

}  // namespace

void projectCloud() {
  const Camera cam{PointCloud.camera[0], PointCloud.camera[1], PointCloud.camera[2], projectionScale};
  CloudPoint* p = PointCloud.work;
  std::uint32_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= PointCloud.count; i += 4) projectFour(p + i, cam);
#endif
  for (; i < PointCloud.count; ++i) projectPoint(p[i], cam);
}

namespace {

// Where a point off the plot bounds draws instead: a scratch area with room for the arms, so the
// bounds test picks a pointer rather than a branch (half the points of a scattered cloud are off
// screen, in no predictable order). Nothing reads it.
std::uint8_t offScreen[3 * kScreenWidth];

inline void plotPoint(const CloudPoint& point, std::uint8_t* buffer) {
  const std::int32_t sx = point.screenX;
  const std::int32_t sy = point.screenY;
  // sx in 1..318 and sy in 2..197, as unsigned ranges
  const bool inside = (static_cast<std::uint32_t>(sx) - 1u < 318u) & (static_cast<std::uint32_t>(sy) - 2u < 196u);
  // Read for every point: a sync event in the middle of a frame recolours the points after it.
  const bool beat = MusicSync.value.load(std::memory_order_relaxed) == 5;
  const std::uint8_t centre = beat ? kBeatPlotCentre : kPlotCentre;
  const std::uint8_t arms = beat ? kBeatPlotArms : kPlotArms;
  std::uint8_t* at = inside ? buffer + RowOffsets[inside ? sy : 0] + sx : offScreen + kScreenWidth + 1;
  at[0] = centre;
  at[-kScreenWidth] = arms;
  at[kScreenWidth] = arms;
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
