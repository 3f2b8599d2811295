#pragma once
// The two ways the window draws the picture. With an accelerated renderer (vsync) the GPU scales
// the 320x200 picture; without one (no GPU: OpenGL drawn by the CPU costs far more) the CPU scales
// it (PictureScaler) into the window's own surface, and only the rows that changed are redone
// and sent.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "host/capture/picture_scaler.h"

namespace host::sdl {

// True when the renderer is OpenGL rasterised by the CPU (Mesa's llvmpipe, as under Xvfb or
// without a GPU driver).
bool rasterisesOnTheCpu(SDL_Renderer* renderer);

// The GPU path: nearest to a whole multiple of the picture, then (sharp, stretch) linear to the
// picture's place; integer mode is nearest straight to its blocks.
class RendererDrawing {
 public:
  explicit RendererDrawing(SDL_Renderer* renderer) : renderer_(renderer) {}
  ~RendererDrawing();
  RendererDrawing(const RendererDrawing&) = delete;
  RendererDrawing& operator=(const RendererDrawing&) = delete;
  // Draws `rgb` (320x200 8-bit RGB) to `place` and presents it.
  bool present(const std::uint8_t* rgb, const PixelRect& place, Scaling scaling);

 private:
  bool prescaleTo(int k);

  SDL_Renderer* renderer_;
  SDL_Texture* frame_ = nullptr;      // the 320x200 picture
  SDL_Texture* prescaled_ = nullptr;  // the picture at a whole multiple
  int prescale_ = 0;
};

// The CPU path: straight into the window's memory when it holds 0x00RRGGBB pixels, else through
// a conversion.
class SurfaceDrawing {
 public:
  // The rows of `scaler` that changed at its last update, or the whole window; false when there
  // was nothing to send or the surface is no longer the `outW` x `outH` the scaler was made for.
  bool present(SDL_Window* window, const PictureScaler& scaler, int outW, int outH, bool whole);

 private:
  std::vector<SDL_Rect> rects_;
  std::vector<std::uint32_t> converted_;
};

}  // namespace host::sdl
