// The tunnel's set-up: path keys, the texture-coordinate map and the texture.
#include <cstdlib>
#include <cstring>

#include "core/tables/alloc.h"
#include "core/tables/random.h"
#include "effects/tunnel.h"
#include "gfx/maps.h"
#include "gfx/pcx.h"

PathFollower tunnelPath;
std::uint16_t* tunnelMap = nullptr;
std::uint8_t* tunnelTexture = nullptr;
std::uint8_t texturePalette[768] = {};
std::uint8_t textureFrame = 0;
std::uint8_t textureScroll = 0;
std::int32_t windowX = 0;
std::int32_t windowY = 0;

namespace {
constexpr int kMapPixels = kTunnelMapWidth * kTunnelMapHeight;
constexpr int kTextureBytes = 256 * 256;
}  // namespace

void buildTunnelPath() {
  tunnelPath.createKeys(kTunnelKeys);
  for (int i = 0; i < kTunnelKeys; ++i) {
    PathKey record;
    record.x = static_cast<float>(nextRandom() % 320);
    record.y = static_cast<float>(nextRandom() % 200);
    record.duration = 30.0f;
    record.divisor = 100.0f;
    record.kind = keyNormal;
    tunnelPath.setKey(i, record);
  }
  tunnelPath.makeLoop(0, kTunnelKeys - 1);
  tunnelPath.computeAllSteps();
  tunnelPath.start();
}

void initTunnel() {
  buildTunnelPath();

  auto* angleMap = static_cast<std::uint8_t*>(showAlloc(kMapPixels));
  auto* radialMap = static_cast<std::uint8_t*>(showAlloc(kMapPixels));
  std::free(tunnelMap);
  tunnelMap = static_cast<std::uint16_t*>(showAlloc(kMapPixels * sizeof(std::uint16_t)));
  makeAngleMap(angleMap, kTunnelMapWidth, kTunnelMapHeight, 320, 200, 0, 3.0f);
  makeRadialMap(radialMap, kTunnelMapWidth, kTunnelMapHeight, 320, 200, 0.83f, 1.3f, 200.0f, 30.0f, 4.0f, 1, 0);
  packMaps(angleMap, radialMap, tunnelMap, kTunnelMapWidth, kTunnelMapHeight);
  std::free(angleMap);
  std::free(radialMap);

  // A texture that cannot be read stays all colour 0.
  std::free(tunnelTexture);
  tunnelTexture = static_cast<std::uint8_t*>(showAlloc(kTextureBytes));
  std::memset(tunnelTexture, 0, kTextureBytes);
  loadPcx("data\\textur.pcx", tunnelTexture, texturePalette, 256, 256);
}
