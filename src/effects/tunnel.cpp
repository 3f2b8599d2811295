// The tunnel scene's frame loop.
#include "effects/tunnel.h"

#include <cstring>

#include "core/tables/tables.h"
#include "gfx/vga.h"
#include "music/music.h"

namespace {

bool isOverlayBeat(std::int32_t beat) { return beat == 9 || beat == 25 || beat == 41 || beat == 57; }

// Credit pictures use only their rows 150..199, and only their non-zero pixels.
void layOverlay(const std::uint8_t* overlay, std::uint8_t* frame) {
  for (int i = 48000; i < kScreenBytes; ++i) {
    if (overlay[i] != 0) frame[i] = overlay[i];
  }
}

}  // namespace

bool tunnelFrame(TunnelSceneState& scene) {
  if (MusicSync.value.load() == 9) return false;
  if (keyWaiting()) return false;

  if (MusicSync.value.load() == 5) {
    const std::uint32_t row = MusicSync.row.load();
    if (row != scene.rememberedRow) {
      scene.rememberedRow = row;
      ++scene.beatCount;
      if (isOverlayBeat(scene.beatCount)) ++scene.overlayCount;
    }
  }

  stepPaletteToward(texturePalette);
  if (MusicSync.value.load() == 5) brightenPalette(7);

  ++textureFrame;
  textureScroll = static_cast<std::uint8_t>(textureScroll - 2);
  tunnelPath.step();
  placeTunnelWindow();
  drawTunnel(tunnelTexture, BufferPool[2]);
  std::memcpy(BufferPool[0], BufferPool[2], kScreenBytes);
  if (scene.overlayCount >= 1 && scene.overlayCount <= 3) layOverlay(BufferPool[6 + scene.overlayCount], BufferPool[0]);
  presentFrame(BufferPool[0]);
  return true;
}

void runTunnelScene() {
  setWhitePalette();
  pollKey();
  TunnelSceneState scene;
  while (tunnelFrame(scene)) {
  }
}
