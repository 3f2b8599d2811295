// The tunnel scene's frame loop.
#include "effects/tunnel.h"

#include <cstdlib>
#include <cstring>

#include "base/alloc.h"
#include "base/tables.h"
#include "effects/cloud.h"
#include "gfx/maps.h"
#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "music/state/sync_state.h"

namespace {

constexpr int kMapPixels = kTunnelMapWidth * kTunnelMapHeight;
constexpr int kTextureBytes = 256 * 256;

// Sixteen beats apart: the first three each bring in a credit, the fourth takes the last one away.
bool isOverlayBeat(std::int32_t beat) { return beat == 9 || beat == 25 || beat == 41 || beat == 57; }

}  // namespace

void initTunnel() {
  buildTunnelPath();

  auto* angleMap = static_cast<std::uint8_t*>(showAlloc(kMapPixels));
  auto* radialMap = static_cast<std::uint8_t*>(showAlloc(kMapPixels));
  std::free(tunnelMap);
  tunnelMap = static_cast<std::uint16_t*>(showAlloc(kMapPixels * sizeof(std::uint16_t)));
  makeAngleMap(angleMap, kTunnelMapWidth, kTunnelMapHeight, kScreenWidth, kScreenHeight, 0, 3.0f);
  makeRadialMap(radialMap, kTunnelMapWidth, kTunnelMapHeight, kScreenWidth, kScreenHeight, 0.83f, 1.3f, 200.0f, 30.0f, 4.0f, 1, 0);
  packMaps(angleMap, radialMap, tunnelMap, kTunnelMapWidth, kTunnelMapHeight);
  // The two byte maps serve only as input to the packing; drawing needs just the packed words.
  std::free(angleMap);
  std::free(radialMap);

  // A texture that cannot be read stays all colour 0.
  std::free(tunnelTexture);
  tunnelTexture = static_cast<std::uint8_t*>(showAlloc(kTextureBytes));
  std::memset(tunnelTexture, 0, kTextureBytes);
  loadPcx("data\\textur.pcx", tunnelTexture, texturePalette, 256, 256);
}

bool tunnelFrame(TunnelSceneState& scene) {
  // Both end tests come before any scene state changes, so the last presented frame stays as it
  // was.
  if (MusicSync.value.load() == 9) return false;
  if (keyWaiting()) return false;

  if (countBeat(scene.rememberedRow, scene.beatCount) && isOverlayBeat(scene.beatCount)) ++scene.overlayCount;

  stepPaletteToward(texturePalette);
  // Brightening after the fade step shows the flash in full; later frames step back toward the
  // texture's palette.
  if (MusicSync.value.load() == 5) brightenPalette(7);

  ++textureFrame;
  // Both counters are bytes and wrap: the scroll repeats after 128 frames, the turn after 256.
  textureScroll = static_cast<std::uint8_t>(textureScroll - 2);
  tunnelPath.step();
  placeTunnelWindow();
  // Slot 2 holds the title during the cloud scene; drawing here overwrites it, so that scene must
  // be over.
  drawTunnel(tunnelTexture, BufferPool[2]);
  // Counts 1 to 3 select slots 7 to 9; at 0 and 4 the null overlay leaves the tunnel bare.
  const bool credit = scene.overlayCount >= 1 && scene.overlayCount <= 3;
  composeTunnelFrame(BufferPool[2], credit ? BufferPool[6 + scene.overlayCount] : nullptr, BufferPool[0]);
  presentFrame(BufferPool[0]);
  return true;
}

void runTunnelScene() {
  // White is the start from which the palette step in each frame fades the tunnel in.
  setWhitePalette();
  pollKey();
  TunnelSceneState scene;
  while (tunnelFrame(scene)) {
  }
}
