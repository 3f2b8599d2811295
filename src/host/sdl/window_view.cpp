/*
 * Owns an SDL window and draws the latest picture into it, through an SDL renderer or by scaling
 * on the CPU into the window's surface. The path is chosen once, in open(), and a null renderer_
 * marks the CPU path from then on. present() keeps a copy of the last picture, so a redraw, a
 * resize or a screenshot needs no new one. Fullscreen state comes from SDL's window flags, or from
 * ownFullscreen_ where the window is moved and sized by hand.
 */
#include "host/sdl/window_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/sdl/window_manager.h"
#include "host/sdl/window_size.h"

namespace host::sdl {
namespace {

constexpr auto kPointerIdle = std::chrono::seconds(3);

}  // namespace

WindowView::~WindowView() {
  // Taken down in reverse order of creation: the drawing uses the renderer, and the renderer
  // belongs to the window.
  gpu_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
}

bool WindowView::open(const DisplayOptions& options, const std::string& title, std::string* error) {
  scaling_ = options.scaling;
  SDL_Rect usable{};
  // A failed query leaves 0 x 0, which initialWindowSize takes as an unknown desktop.
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
  const WindowSize size = initialWindowSize(options.scaling, options.scale, usable.w, usable.h);
  if (size.shrunk)
    std::fprintf(stderr, "window: scale %d does not fit the %dx%d desktop, using %d\n", options.scale, usable.w,
                 usable.h, size.scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_HIDDEN;  // shown once it is fullscreen
  window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.w, size.h, flags);
  if (!window_) {
    if (error) *error = SDL_GetError();
    return false;
  }
  // The buffer must hold exactly three bytes a pixel, 3072 for a 32x32 icon, or SDL would read the
  // wrong amount; otherwise the window goes without this icon.
  if (options.iconSize > 0 && options.iconRgb.size() == std::size_t(options.iconSize) * options.iconSize * 3) {
    // SDL copies the pixels; the surface only borrows them for the call.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(options.iconRgb.data()),
                                                           options.iconSize, options.iconSize, 24,
                                                           options.iconSize * 3, SDL_PIXELFORMAT_RGB24);
    if (icon) {
      SDL_SetWindowIcon(window_, icon);
      SDL_FreeSurface(icon);
    }
  }
  managed_ = windowManaged(window_);
  if (options.fullscreen) {
    // A window manager takes the request before the window shows; without one the window is
    // moved and sized once it shows (at the first present).
    if (managed_) toggleFullscreen();
    else fullscreenPending_ = true;
    SDL_ShowWindow(window_);
  }
  renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
  // A renderer that draws on the CPU gives way to the surface path, unless a render driver was
  // named through SDL's hint or its environment variable.
  if (renderer_ && rasterisesOnTheCpu(renderer_) && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
  }
  if (renderer_) {
    SDL_RendererInfo info;
    vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    gpu_ = std::make_unique<RendererDrawing>(renderer_);
  } else {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface itself, not a GL texture
    if (!SDL_GetWindowSurface(window_)) {
      if (error) *error = SDL_GetError();
      return false;
    }
  }
  SDL_DisplayMode mode;
  // At 60 Hz the period is 16666 microseconds. An unknown rate leaves it zero, so pacing by it
  // adds no wait.
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
    refreshPeriod_ = std::chrono::microseconds(1'000'000 / mode.refresh_rate);
  lastMotion_ = SteadyClock::now();
  return true;
}

const PictureScaler& WindowView::scaled() {
  if (renderer_ && shown_) scaler_.update(last_.data());
  return scaler_;
}

bool WindowView::present(const std::uint8_t* rgb) {
  if (fullscreenPending_) {
    fullscreenPending_ = false;
    toggleFullscreen();
  }
  int w = 0;
  int h = 0;
  // Leaving here keeps redrawAll_ set, so a redraw asked for while there is no usable output is
  // still done later.
  if (!outputSize(w, h)) return false;
  // The stored size starts at 0 x 0, so the first usable size also configures the scaler.
  if (w != outW_ || h != outH_) {
    outW_ = w;
    outH_ = h;
    scaler_.configure(scaling_, w, h);
    redrawAll_ = true;
    // A reconfigured scaler needs the picture again, so the last one is fed through as if it were
    // new.
    if (!rgb && shown_) rgb = last_.data();
  }
  bool changed = false;
  if (rgb) {
    changed = !shown_ || std::memcmp(rgb, last_.data(), last_.size()) != 0;
    // After a resize `rgb` can point into last_ itself, and a vector must not be assigned from its
    // own elements.
    if (rgb != last_.data()) last_.assign(rgb, rgb + kDisplayBytes * 3);
    if (!renderer_) scaler_.update(rgb);
    shown_ = true;
  } else if (!redrawAll_) {
    return false;
  }
  const bool all = redrawAll_;
  redrawAll_ = false;
  if (gpu_) return (changed || all) && gpu_->present(last_.data(), scaler_.rect(), scaling_);
  return surface_.present(window_, scaler_, outW_, outH_, all);
}

void WindowView::toggleFullscreen() {
  const bool full = fullscreen();
  if (managed_) {
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (full) {
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    ownFullscreen_ = false;
    return;
  }
  SDL_Rect display;
  // SDL gives a negative index when it can't tell the display, and the first one is used then.
  // Without its bounds the window stays as it is.
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) != 0) return;
  // Saved before the window is moved, so that leaving fullscreen can restore both place and size.
  SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
  SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  SDL_SetWindowPosition(window_, display.x, display.y);
  SDL_SetWindowSize(window_, display.w, display.h);
  SDL_RaiseWindow(window_);
  ownFullscreen_ = true;

}

bool WindowView::fullscreen() const {
  return ownFullscreen_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

void WindowView::updatePointer() {
  // Motion 2 seconds ago keeps the pointer visible and 3 seconds ago hides it; fullscreen hides it
  // regardless.
  const bool visible = !fullscreen() && SteadyClock::now() - lastMotion_ < kPointerIdle;
  if (visible != pointerVisible_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  pointerVisible_ = visible;
}

bool WindowView::outputSize(int& w, int& h) {
  if (renderer_) return SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return false;
  w = surface->w;
  h = surface->h;
  return w > 0 && h > 0;
}

}  // namespace host::sdl
