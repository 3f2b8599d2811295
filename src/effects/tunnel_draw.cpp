// One tunnel frame: a window of the map, shifted by the texture's turn and stream, looked up in
// the texture.
#include "effects/tunnel.h"

void drawTunnel(const std::uint8_t* texture, std::uint8_t* destination) {
  // Adding 256 * scroll + frame to the 16-bit word carries a column overflow into the row.
  const auto shift = static_cast<std::uint16_t>(256 * textureScroll + textureFrame);
  const std::uint16_t* row = tunnelMap + windowY * kTunnelMapWidth + windowX;
  for (int y = 0; y < 200; ++y, row += kTunnelMapWidth, destination += 320) {
    for (int x = 0; x < 320; ++x) destination[x] = texture[static_cast<std::uint16_t>(row[x] + shift)];
  }
}

// The path's position averages the target's recent course, and the target overshoots the
// outermost keys a little, so the window is held inside the map.
void placeTunnelWindow() {
  auto clampTrunc = [](float v, std::int32_t high) -> std::int32_t {
    if (!(v > 0.0f)) return 0;  // also a position that is not a number
    if (v >= static_cast<float>(high)) return high;
    return static_cast<std::int32_t>(v);
  };
  windowX = clampTrunc(tunnelPath.positionX, kTunnelMapWidth - 320);
  windowY = clampTrunc(tunnelPath.positionY, kTunnelMapHeight - 200);
}
