// The window presenter: the 320x200 picture shown 4:3, sharply scaled, in a resizable, high-DPI
// aware SDL2 window. Alt+Enter and F11 toggle desktop fullscreen; Ctrl+Q or closing the window asks
// the show to stop; every other key goes into the key buffer.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/presenter.h"
#include "host/sdl/keymap.h"

namespace host {
namespace {

constexpr int kAspectWidth = 320;  // the picture's shape on a 4:3 monitor
constexpr int kAspectHeight = 240;

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame = nullptr;    // the scanned-out picture, 320x200
  SDL_Texture* prescaled = nullptr;  // the picture at an integer multiple, for the sharp path
  int prescale = 0;
  Scaling scaling = Scaling::Sharp;
} win;
std::string windowTitle = "demo";

bool realDisplayDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string name = driver;
  return name == "x11" || name == "wayland";
}

// SDL's last user also ends SDL itself, which closes what it holds beyond the subsystems
// (its D-Bus connection among them).
void stopVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

bool startVideo(std::string* error) {
  keepSignalsFromPlatform();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (error) *error = SDL_GetError();
    return false;
  }
  return true;
}

// OpenGL drawn by the CPU (Mesa's llvmpipe, as under Xvfb or without a GPU driver) costs one and a
// half cores at 70 Hz for this small job; SDL's own software renderer does it in a fifth of one.
bool rasterisesOnTheCpu() {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(win.renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const std::string renderer = reinterpret_cast<const char*>(name);
  for (const char* soft : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (renderer.find(soft) != std::string::npos) return true;
  return false;
}

int initialScale(int requested) {
  if (requested > 0) return requested;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 3;
  const int fit = std::min(usable.w * 9 / 10 / kAspectWidth, usable.h * 9 / 10 / kAspectHeight);
  return std::clamp(fit, 1, 4);
}

// The largest 4:3 rectangle that fits the output, centred.
SDL_Rect aspectRect(int w, int h) {
  SDL_Rect r;
  if (static_cast<long>(w) * kAspectHeight >= static_cast<long>(h) * kAspectWidth) {
    r.h = h;
    r.w = h * kAspectWidth / kAspectHeight;
  } else {
    r.w = w;
    r.h = w * kAspectHeight / kAspectWidth;
  }
  r.x = (w - r.w) / 2;
  r.y = (h - r.h) / 2;
  return r;
}

SDL_Rect centred(int w, int h, int rw, int rh) { return SDL_Rect{(w - rw) / 2, (h - rh) / 2, rw, rh}; }

// Nearest neighbour to `scale` times the picture, so the final linear step only softens edges
// by less than one source pixel.
bool ensurePrescaled(int scale) {
  if (win.prescaled && win.prescale == scale) return true;
  if (win.prescaled) SDL_DestroyTexture(win.prescaled);
  win.prescaled = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                    kDisplayWidth * scale, kDisplayHeight * scale);
  win.prescale = win.prescaled ? scale : 0;
  if (win.prescaled) SDL_SetTextureScaleMode(win.prescaled, SDL_ScaleModeLinear);
  return win.prescaled != nullptr;
}

void drawSharp(const SDL_Rect& dest) {
  const int scale = std::max(1, std::min(dest.w / kDisplayWidth, dest.h / kDisplayHeight));
  if (!ensurePrescaled(scale) || SDL_SetRenderTarget(win.renderer, win.prescaled) != 0) {
    SDL_RenderCopy(win.renderer, win.frame, nullptr, &dest);  // no render targets: plain nearest
    return;
  }
  SDL_RenderCopy(win.renderer, win.frame, nullptr, nullptr);
  SDL_SetRenderTarget(win.renderer, nullptr);
  SDL_RenderCopy(win.renderer, win.prescaled, nullptr, &dest);
}

void toggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(win.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(win.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void onKeyDown(const SDL_KeyboardEvent& event) {
  const SDL_Keymod mod = static_cast<SDL_Keymod>(event.keysym.mod);
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const SDL_Scancode sc = event.keysym.scancode;
  if (sc == SDL_SCANCODE_F11 || (alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER))) {
    if (!event.repeat) toggleFullscreen();
    return;
  }
  if (ctrl && event.keysym.sym == SDLK_q) {
    requestStop();
    return;
  }
  HostKey key;
  key.scancode = sc;
  key.keycode = event.keysym.sym;
  key.shift = (mod & KMOD_SHIFT) != 0;
  key.ctrl = ctrl;
  key.alt = alt;
  key.capsLock = (mod & KMOD_CAPS) != 0;
  key.numLock = (mod & KMOD_NUM) != 0;
  const KeyPress press = translateKey(key);
  if (press.scan != 0) keyBufferPush(press);
}

}  // namespace

void keepSignalsFromPlatform() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

bool probeWindowSystem() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  if (!startVideo(nullptr)) return false;
  const bool real = realDisplayDriver();
  stopVideo();
  return real;
}

bool openWindow(const DisplayOptions& options, std::string* error) {
  if (win.window) return true;
  if (!startVideo(error)) return false;
  const int scale = initialScale(options.scale);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  win.window = SDL_CreateWindow(windowTitle.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kAspectWidth * scale,
                                kAspectHeight * scale, flags);
  if (win.window) {
    win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (win.renderer && rasterisesOnTheCpu() && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
      SDL_DestroyRenderer(win.renderer);
      win.renderer = nullptr;
    }
    if (!win.renderer) {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface itself, not a GL texture
      win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
    }
  }
  if (win.renderer)
    win.frame = SDL_CreateTexture(win.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kDisplayWidth,
                                  kDisplayHeight);
  if (!win.frame) {
    if (error) *error = SDL_GetError();
    closeWindow();
    return false;
  }
  SDL_SetTextureScaleMode(win.frame, SDL_ScaleModeNearest);
  win.scaling = options.scaling;
  SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
  SDL_RenderClear(win.renderer);
  SDL_RenderPresent(win.renderer);
  return true;
}

void closeWindow() {
  if (!win.window) return;
  if (win.prescaled) SDL_DestroyTexture(win.prescaled);
  if (win.frame) SDL_DestroyTexture(win.frame);
  if (win.renderer) SDL_DestroyRenderer(win.renderer);
  SDL_DestroyWindow(win.window);
  win = Window{};
  stopVideo();
}

bool windowOpen() { return win.window != nullptr; }

void setWindowTitle(const std::string& title) {
  windowTitle = title;
  if (win.window) SDL_SetWindowTitle(win.window, windowTitle.c_str());
}

void showInWindow(const std::uint8_t* rgb) {
  if (!win.window) return;
  SDL_UpdateTexture(win.frame, nullptr, rgb, kDisplayWidth * 3);
  int w = 0;
  int h = 0;
  if (SDL_GetRendererOutputSize(win.renderer, &w, &h) != 0 || w <= 0 || h <= 0) return;
  SDL_SetRenderDrawColor(win.renderer, 0, 0, 0, 255);
  SDL_RenderClear(win.renderer);
  switch (win.scaling) {
    case Scaling::Sharp:
      drawSharp(aspectRect(w, h));
      break;
    case Scaling::Integer: {
      const int n = std::max(1, std::min(w / kAspectWidth, h / kAspectHeight));
      const SDL_Rect dest = centred(w, h, n * kAspectWidth, n * kAspectHeight);
      SDL_RenderCopy(win.renderer, win.frame, nullptr, &dest);
      break;
    }
    case Scaling::Stretch:
      drawSharp(SDL_Rect{0, 0, w, h});
      break;
  }
  SDL_RenderPresent(win.renderer);
}

void pumpWindowEvents() {
  if (!win.window) return;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        requestStop();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) requestStop();
        break;
      case SDL_KEYDOWN:
        onKeyDown(event.key);
        break;
      default:
        break;
    }
  }
}

}  // namespace host
