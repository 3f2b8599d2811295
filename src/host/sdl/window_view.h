#pragma once
// One window and what draws into it (host/sdl/drawing.h): the picture shown at the window's size
// in the chosen scaling, desktop fullscreen, and the pointer that hides in fullscreen and when it
// rests. Used by the window's own thread only.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/picture_scaler.h"
#include "host/pc/machine.h"
#include "host/sdl/drawing.h"

namespace host::sdl {

class WindowView {
 public:
  using SteadyClock = std::chrono::steady_clock;

  WindowView() = default;
  ~WindowView();
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;

  bool open(const DisplayOptions& options, const std::string& title, std::string* error);

  SDL_Window* window() const { return window_; }
  bool vsync() const { return vsync_; }
  SteadyClock::duration refreshPeriod() const { return refreshPeriod_; }
  bool hasPicture() const { return shown_; }
  // The picture as shown, scaled on the CPU (the GPU path scales it here only when asked).
  const PictureScaler& scaled();
  void redrawAll() { redrawAll_ = true; }

  // Draws the picture (a new one when `rgb` is given) and presents it; false when the screen
  // shows it already.
  bool present(const std::uint8_t* rgb);

  // Desktop fullscreen through the window manager; without one, the window itself made as large
  // as the display and put over it, and put back as it was on leaving.
  void toggleFullscreen();
  bool fullscreen() const;

  // The pointer hides in fullscreen and after a few seconds without motion over the window.
  void pointerMoved() { lastMotion_ = SteadyClock::now(); }
  void updatePointer();

 private:
  bool outputSize(int& w, int& h);

  SDL_Window* window_ = nullptr;
  bool managed_ = true;        // a window manager looks after the window
  bool ownFullscreen_ = false;  // unmanaged: made as large as the display
  SDL_Rect windowed_{};         // unmanaged: where the window was before that
  bool fullscreenPending_ = false;  // unmanaged: asked for at the start
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<RendererDrawing> gpu_;  // with a renderer
  SurfaceDrawing surface_;                // without one
  bool vsync_ = false;
  SteadyClock::duration refreshPeriod_ = SteadyClock::duration::zero();
  Scaling scaling_ = Scaling::Sharp;
  PictureScaler scaler_;
  int outW_ = 0, outH_ = 0;
  bool redrawAll_ = true;
  bool shown_ = false;
  std::vector<std::uint8_t> last_;
  SteadyClock::time_point lastMotion_;
  bool pointerVisible_ = true;
};

}  // namespace host::sdl
