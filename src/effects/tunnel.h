#pragma once
// The tunnel scene: a 320x200 window of a 640x400 texture-coordinate map, panned along a looped
// path of random keys, with credit pictures over the bottom rows on the music's beats.
#include <cstdint>

#include "effects/path.h"
#include "gfx/vga.h"

constexpr int kTunnelMapWidth = 640;
constexpr int kTunnelMapHeight = 400;
constexpr int kTunnelKeys = 40;

extern PathFollower tunnelPath;
extern std::uint16_t* tunnelMap;      // 640x400 words: angle low byte, radial value high byte
extern std::uint8_t* tunnelTexture;   // 256x256 texels, row-major
extern std::uint8_t texturePalette[kPaletteBytes];
extern std::uint8_t textureFrame;     // +1 per frame: the texture turns
extern std::uint8_t textureScroll;    // -2 per frame: the texture streams toward the centre
extern std::int32_t windowX;          // view window's top-left corner in tunnelMap
extern std::int32_t windowY;

void initTunnel();
// The path's 40 keys, loop and start, continuing the random sequence the cloud left.
void buildTunnelPath();
void drawTunnel(const std::uint8_t* texture, std::uint8_t* destination);
// The rendered tunnel into `frame`, then the non-zero bytes of rows 150..199 of `overlay` (none
// when null) over it.
void composeTunnelFrame(const std::uint8_t* rendered, const std::uint8_t* overlay, std::uint8_t* frame);
// The window from the path's position, truncated and held inside the map (0..320, 0..200).
void placeTunnelWindow();

struct TunnelSceneState {
  std::int32_t overlayCount = 0;
  std::int32_t beatCount = 0;
  std::uint32_t rememberedRow = 0;
};
// One frame; false (nothing drawn) when the scene ends before it.
bool tunnelFrame(TunnelSceneState& scene);
void runTunnelScene();
