/*
 * Puts a 320x200 RGB picture on the window by one of two routes that share no state. The renderer
 * route uploads it to a texture and lets the renderer enlarge it, in two steps when smoothing is
 * wanted. The surface route asks planRedraw which rows to redo, has the PictureScaler render them,
 * and sends those rectangles or the whole window. A check on the OpenGL renderer's name tells a
 * caller whether the first route would really run on the CPU.
 */
#include "host/sdl/drawing.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host/sdl/redraw.h"

namespace host::sdl {

bool rasterisesOnTheCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  // Only six characters are compared, so SDL's opengles and opengles2 renderers match as well as
  // opengl.
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const std::string text = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (text.find(soft) != std::string::npos) return true;
  return false;
}

RendererDrawing::~RendererDrawing() {
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  if (frame_) SDL_DestroyTexture(frame_);
}

bool RendererDrawing::present(const std::uint8_t* rgb, const PixelRect& r, Scaling scaling) {
  if (!frame_) {
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kDisplayWidth,
                               kDisplayHeight);
    if (!frame_) return false;
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
  }
  SDL_UpdateTexture(frame_, nullptr, rgb, kDisplayWidth * 3);
  const SDL_Rect dest{r.x, r.y, r.w, r.h};
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  // The largest whole multiple that fits both ways, at least 1: for a 1600x1200 place, 1600/320 =
  // 5 and 1200/200 = 6, so k is 5 and the last step stretches 1600x1000 to 1600x1200.
  const int k = std::max(1, std::min(r.w / kDisplayWidth, r.h / kDisplayHeight));
  // prescaleTo must have made the texture before it becomes the render target. If either call
  // fails the picture still appears, enlarged straight from frame_ with nearest sampling.
  if (scaling == Scaling::Integer || !prescaleTo(k) || SDL_SetRenderTarget(renderer_, prescaled_) != 0) {
    SDL_RenderCopy(renderer_, frame_, nullptr, &dest);
  } else {
    SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
    // Drawing goes back to the window before the second copy, which would otherwise read and write
    // the same texture.
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, prescaled_, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
  return true;
}

bool RendererDrawing::prescaleTo(int k) {
  if (prescaled_ && prescale_ == k) return true;
  if (prescaled_) SDL_DestroyTexture(prescaled_);
  prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, kDisplayWidth * k,
                                 kDisplayHeight * k);
  prescale_ = prescaled_ ? k : 0;
  if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
  return prescaled_ != nullptr;
}

bool SurfaceDrawing::present(SDL_Window* window, const PictureScaler& scaler, int outW, int outH, bool whole) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  // The scaler's rows are laid out for outW x outH; on a smaller surface they could run past its
  // memory.
  if (!surface || surface->w != outW || surface->h != outH) return false;
  if (whole) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  const Redraw plan = planRedraw(scaler, whole);
  if (plan.rows.empty()) return false;
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
  const Uint32 format = surface->format->format;
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  const auto pitch = static_cast<std::size_t>(surface->pitch);
  rects_.clear();
  for (std::size_t i = 0; i < plan.rows.size(); ++i) {
    const RowSpan& s = plan.rows[i];
    const PixelRect& to = plan.screen[i];
    if (format == SDL_PIXELFORMAT_RGB888) {
      drawRows(scaler, s, pixels, pitch);
    } else {
      converted_.resize(static_cast<std::size_t>(to.w) * to.h);
      scaler.render(s.first, s.last, converted_.data(), sizeof(std::uint32_t) * to.w);
      std::uint8_t* dst = pixels + static_cast<std::size_t>(to.y) * pitch +
                          static_cast<std::size_t>(to.x) * surface->format->BytesPerPixel;
      SDL_ConvertPixels(to.w, to.h, SDL_PIXELFORMAT_RGB888, converted_.data(), to.w * 4, format, dst, surface->pitch);
    }
    rects_.push_back(SDL_Rect{to.x, to.y, to.w, to.h});
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (whole) SDL_UpdateWindowSurface(window);
  else SDL_UpdateWindowSurfaceRects(window, rects_.data(), static_cast<int>(rects_.size()));
  return true;
}

}  // namespace host::sdl
