// One tunnel frame: a window of the map, shifted by the texture's turn and stream, looked up in
// the texture.
#include <bit>
#include <cstring>

#include "base/tables.h"
#include "effects/blur.h"
#include "effects/tunnel.h"

static_assert(std::endian::native == std::endian::little, "texels are packed first pixel lowest");

// Adding 256 * scroll + frame to the 16-bit word carries a column overflow into the row. A row's
// texture indices are formed first, eight words at a time (vectorised), and the texels are then
// written four per 32-bit store: the frame is bound by memory operations.
void drawTunnel(const std::uint8_t* texture, std::uint8_t* destination) {
  const auto shift = static_cast<std::uint16_t>(256 * textureScroll + textureFrame);
  const std::uint16_t* row = tunnelMap + windowY * kTunnelMapWidth + windowX;
  alignas(16) std::uint16_t index[kScreenWidth];
  for (int y = 0; y < kScreenHeight; ++y, row += kTunnelMapWidth, destination += kScreenWidth) {
    for (int x = 0; x < kScreenWidth; x += 8) {
      for (int j = 0; j < 8; ++j) index[x + j] = static_cast<std::uint16_t>(row[x + j] + shift);
    }
    for (int x = 0; x < kScreenWidth; x += 4) {
      const std::uint32_t texels = texture[index[x]] | texture[index[x + 1]] << 8 | texture[index[x + 2]] << 16 |
                                   static_cast<std::uint32_t>(texture[index[x + 3]]) << 24;
      std::memcpy(destination + x, &texels, sizeof texels);
    }
  }
}

// Credit pictures use only their rows 150..199, and only their non-zero pixels.
void composeTunnelFrame(const std::uint8_t* rendered, const std::uint8_t* overlay, std::uint8_t* frame) {
  constexpr int kOverlayStart = 150 * kScreenWidth;
  std::memcpy(frame, rendered, kScreenBytes);
  if (overlay) copyNonZero(overlay + kOverlayStart, frame + kOverlayStart, kScreenBytes - kOverlayStart);
}

// The path's position averages the target's recent course, and the target overshoots the
// outermost keys a little, so the window is held inside the map.
void placeTunnelWindow() {
  auto clampTrunc = [](float v, std::int32_t high) -> std::int32_t {
    if (!(v > 0.0f)) return 0;  // also a position that is not a number
    if (v >= static_cast<float>(high)) return high;
    return static_cast<std::int32_t>(v);
  };
  windowX = clampTrunc(tunnelPath.positionX, kTunnelMapWidth - kScreenWidth);
  windowY = clampTrunc(tunnelPath.positionY, kTunnelMapHeight - 200);
}
