// The tunnel's shared state and its path of random keys.
#include "base/random.h"
#include "base/tables.h"
#include "effects/tunnel.h"

PathFollower tunnelPath;
std::uint16_t* tunnelMap = nullptr;
std::uint8_t* tunnelTexture = nullptr;
std::uint8_t texturePalette[kPaletteBytes] = {};
// Low byte of the shift drawTunnel adds to each map word, with textureScroll as the high byte;
// both wrap from 255 to 0.
std::uint8_t textureFrame = 0;
std::uint8_t textureScroll = 0;
std::int32_t windowX = 0;
std::int32_t windowY = 0;

void buildTunnelPath() {
  tunnelPath.createKeys(kTunnelKeys);
  for (int i = 0; i < kTunnelKeys; ++i) {
    PathKey record;
    // x is drawn before y, so swapping these two lines gives a different path from the same random
    // sequence.
    record.x = static_cast<float>(nextRandom() % kScreenWidth);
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
