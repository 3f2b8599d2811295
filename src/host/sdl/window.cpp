// The window presenter. A thread of its own owns the SDL window: it takes the latest scanned-out
// picture, scales it on the CPU (host/capture/picture_scaler.h) and presents it in step with the display
// (vsync where the renderer offers it, else at most once per display refresh), so a slow or
// blocking present never holds up the show's 70 Hz. Keys travel back through an inbox that the
// machine's thread empties when it polls.
//
// Keys: Alt+Enter and F11 toggle desktop fullscreen; Esc, Ctrl+Q or closing the window ask the
// show to stop; F12 and Print Screen save a screenshot; every other key goes to the key buffer.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/capture/picture_scaler.h"
#include "host/presenter.h"
#include "host/sdl/screenshot.h"
#include "host/sdl/keymap.h"

namespace host {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kAspectWidth = 320;  // the picture's shape on a 4:3 monitor
constexpr int kAspectHeight = 240;
constexpr auto kPointerIdle = std::chrono::seconds(3);
constexpr auto kEventPoll = std::chrono::milliseconds(4);

// What the machine's thread and the window thread hand each other.
struct Inbox {
  std::mutex mutex;
  std::condition_variable wake;
  std::uint8_t frame[kDisplayBytes * 3] = {};
  std::uint64_t frameNumber = 0;
  std::vector<KeyPress> keys;
  std::string title = "demo";
  bool titleChanged = false;
  bool quit = false;
  enum class State { Opening, Open, Failed } state = State::Opening;
  std::string error;
};

Inbox inbox;
std::thread windowThread;
bool threadRunning = false;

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

// The display driver the probe found; the window opens with that one again. An X server whose
// last client (the probe) has just left starts over and refuses connections for a moment: the
// window waits that out, where SDL would have fallen back to its offscreen driver and the show
// played unseen without a word.
std::string probedDriver;
constexpr auto kReconnectPatience = std::chrono::seconds(3);

bool startVideo(std::string* error) {
  keepSignalsFromPlatform();
  if (!probedDriver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, probedDriver.c_str());
  const auto until = SteadyClock::now() + kReconnectPatience;
  while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (probedDriver.empty() || SteadyClock::now() >= until) {
      if (error) *error = SDL_GetError();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// OpenGL drawn by the CPU (Mesa's llvmpipe, as under Xvfb or without a GPU driver) costs far more
// than writing the scaled picture into the window's own surface.
bool rasterisesOnTheCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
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

// The window size as a multiple of 320x240: the one asked for, but never more than the usable
// desktop holds; without a request the largest that fills at most nine tenths of it, up to 4.
int initialScale(int requested) {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return requested > 0 ? requested : 3;
  if (requested > 0) {
    const int fit = std::max(1, std::min(usable.w / kAspectWidth, usable.h / kAspectHeight));
    if (requested > fit)
      std::fprintf(stderr, "window: scale %d does not fit the %dx%d desktop, using %d\n", requested, usable.w,
                   usable.h, fit);
    return std::min(requested, fit);
  }
  const int fit = std::min(usable.w * 9 / 10 / kAspectWidth, usable.h * 9 / 10 / kAspectHeight);
  return std::clamp(fit, 1, 4);
}

// One window and what draws into it: an accelerated renderer with vsync, on which the GPU scales
// the 320x200 picture, or (no GPU) the window's own surface, into which the CPU scales only the
// rows that changed and sends just those.
class WindowView {
 public:
  ~WindowView() {
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    if (frame_) SDL_DestroyTexture(frame_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
  }

  bool open(const DisplayOptions& options, const std::string& title, std::string* error) {
    scaling_ = options.scaling;
    const int scale = initialScale(options.scale);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kAspectWidth * scale,
                               kAspectHeight * scale, flags);
    if (!window_) {
      if (error) *error = SDL_GetError();
      return false;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC | SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ && rasterisesOnTheCpu(renderer_) && !SDL_GetHint(SDL_HINT_RENDER_DRIVER)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    if (renderer_) {
      SDL_RendererInfo info;
      vsync_ = SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    } else {
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window surface itself, not a GL texture
      if (!SDL_GetWindowSurface(window_)) {
        if (error) *error = SDL_GetError();
        return false;
      }
    }
    SDL_DisplayMode mode;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
      refreshPeriod_ = std::chrono::microseconds(1'000'000 / mode.refresh_rate);
    lastMotion_ = SteadyClock::now();
    return true;
  }

  SDL_Window* window() const { return window_; }
  bool vsync() const { return vsync_; }
  SteadyClock::duration refreshPeriod() const { return refreshPeriod_; }
  bool hasPicture() const { return shown_; }
  // The picture as shown, scaled on the CPU (the GPU path scales it here only when asked).
  const PictureScaler& scaled() {
    if (renderer_ && shown_) scaler_.update(last_.data());
    return scaler_;
  }
  void redrawAll() { redrawAll_ = true; }

  // Draws the picture (a new one when `rgb` is given) and presents it; false when the screen
  // shows it already.
  bool present(const std::uint8_t* rgb) {
    int w = 0;
    int h = 0;
    if (!outputSize(w, h)) return false;
    if (w != outW_ || h != outH_) {
      outW_ = w;
      outH_ = h;
      scaler_.configure(scaling_, w, h);
      redrawAll_ = true;
      if (!rgb && shown_) rgb = last_.data();
    }
    bool changed = false;
    if (rgb) {
      changed = !shown_ || std::memcmp(rgb, last_.data(), last_.size()) != 0;
      if (rgb != last_.data()) last_.assign(rgb, rgb + kDisplayBytes * 3);
      if (!renderer_) scaler_.update(rgb);
      shown_ = true;
    } else if (!redrawAll_) {
      return false;
    }
    const bool all = redrawAll_;
    redrawAll_ = false;
    if (renderer_) return (changed || all) && presentWithRenderer();
    return presentSurface(all);
  }

  void toggleFullscreen() {
    const bool full = fullscreen();
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  bool fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

  // The pointer hides in fullscreen and after a few seconds without motion over the window.
  void pointerMoved() { lastMotion_ = SteadyClock::now(); }
  void updatePointer() {
    const bool visible = !fullscreen() && SteadyClock::now() - lastMotion_ < kPointerIdle;
    if (visible != pointerVisible_) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    pointerVisible_ = visible;
  }

 private:
  bool outputSize(int& w, int& h) {
    if (renderer_) return SDL_GetRendererOutputSize(renderer_, &w, &h) == 0 && w > 0 && h > 0;
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    w = surface->w;
    h = surface->h;
    return w > 0 && h > 0;
  }

  // The GPU path: nearest to a whole multiple of the picture, then (sharp, stretch) linear to the
  // picture's place; integer mode is nearest straight to its blocks.
  bool presentWithRenderer() {
    if (!frame_) {
      frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, kDisplayWidth,
                                 kDisplayHeight);
      if (!frame_) return false;
      SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
    }
    SDL_UpdateTexture(frame_, nullptr, last_.data(), kDisplayWidth * 3);
    const PixelRect& r = scaler_.rect();
    const SDL_Rect dest{r.x, r.y, r.w, r.h};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    const int k = std::max(1, std::min(r.w / kDisplayWidth, r.h / kDisplayHeight));
    if (scaling_ == Scaling::Integer || !prescaleTo(k) || SDL_SetRenderTarget(renderer_, prescaled_) != 0) {
      SDL_RenderCopy(renderer_, frame_, nullptr, &dest);
    } else {
      SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, prescaled_, nullptr, &dest);
    }
    SDL_RenderPresent(renderer_);
    return true;
  }

  bool prescaleTo(int k) {
    if (prescaled_ && prescale_ == k) return true;
    if (prescaled_) SDL_DestroyTexture(prescaled_);
    prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET, kDisplayWidth * k,
                                   kDisplayHeight * k);
    prescale_ = prescaled_ ? k : 0;
    if (prescaled_) SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    return prescaled_ != nullptr;
  }

  // Straight into the window's memory when it holds 0x00RRGGBB pixels, else through a conversion.
  bool presentSurface(bool all) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface || surface->w != outW_ || surface->h != outH_) return false;
    const PixelRect& r = scaler_.rect();
    if (all) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    const std::vector<RowSpan> spans = spansToDraw(all);
    if (spans.empty()) return false;
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const Uint32 format = surface->format->format;
    rects_.clear();
    for (const RowSpan& s : spans) {
      auto* dst = static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(r.y + s.first) * surface->pitch +
                  static_cast<std::size_t>(r.x) * surface->format->BytesPerPixel;
      const int rows = s.last - s.first;
      if (format == SDL_PIXELFORMAT_RGB888) {
        scaler_.render(s.first, s.last, reinterpret_cast<std::uint32_t*>(dst), static_cast<std::size_t>(surface->pitch));
      } else {
        converted_.resize(static_cast<std::size_t>(r.w) * rows);
        scaler_.render(s.first, s.last, converted_.data(), sizeof(std::uint32_t) * r.w);
        SDL_ConvertPixels(r.w, rows, SDL_PIXELFORMAT_RGB888, converted_.data(), r.w * 4, format, dst, surface->pitch);
      }
      rects_.push_back(SDL_Rect{r.x, r.y + s.first, r.w, rows});
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (all) SDL_UpdateWindowSurface(window_);
    else SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
    return true;
  }

  std::vector<RowSpan> spansToDraw(bool all) const {
    return all ? std::vector<RowSpan>{RowSpan{0, scaler_.rect().h}} : scaler_.spans();
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;      // GPU path: the 320x200 picture
  SDL_Texture* prescaled_ = nullptr;  // GPU path: the picture at a whole multiple
  int prescale_ = 0;
  bool vsync_ = false;
  SteadyClock::duration refreshPeriod_ = SteadyClock::duration::zero();
  Scaling scaling_ = Scaling::Sharp;
  PictureScaler scaler_;
  int outW_ = 0, outH_ = 0;
  bool redrawAll_ = true;
  bool shown_ = false;
  std::vector<std::uint8_t> last_;
  std::vector<SDL_Rect> rects_;
  std::vector<std::uint32_t> converted_;
  SteadyClock::time_point lastMotion_;
  bool pointerVisible_ = true;
};

void takeScreenshot(WindowView& view) {
  if (!view.hasPicture()) return;
  const PictureScaler& scaler = view.scaled();
  const std::vector<std::uint8_t> rgb = scaler.rgb();
  std::string error;
  const std::string name = saveScreenshot(rgb.data(), scaler.rect().w, scaler.rect().h, &error);
  if (name.empty()) std::fprintf(stderr, "screenshot: %s\n", error.c_str());
  else std::fprintf(stderr, "screenshot: %s\n", name.c_str());
}

void onKeyDown(WindowView& view, const SDL_KeyboardEvent& event) {
  const SDL_Keymod mod = static_cast<SDL_Keymod>(event.keysym.mod);
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const SDL_Scancode sc = event.keysym.scancode;
  if (sc == SDL_SCANCODE_F11 || (alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER))) {
    if (!event.repeat) view.toggleFullscreen();
    return;
  }
  if (sc == SDL_SCANCODE_ESCAPE || (ctrl && event.keysym.sym == SDLK_q)) {
    requestStop();
    return;
  }
  if (sc == SDL_SCANCODE_F12 || sc == SDL_SCANCODE_PRINTSCREEN) {
    if (!event.repeat) takeScreenshot(view);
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
  if (press.scan == 0) return;
  std::lock_guard<std::mutex> lock(inbox.mutex);
  inbox.keys.push_back(press);
}

void handleEvents(WindowView& view) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        requestStop();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) requestStop();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          view.redrawAll();
        break;
      case SDL_MOUSEMOTION:
        view.pointerMoved();
        break;
      case SDL_KEYDOWN:
        onKeyDown(view, event.key);
        break;
      default:
        break;
    }
  }
  view.updatePointer();
}

// DEMO_PRESENT_LOG=FILE: the steady-clock time of every present, for measuring the pacing.
class PresentLog {
 public:
  PresentLog() {
    if (const char* path = std::getenv("DEMO_PRESENT_LOG")) path_ = path;
  }
  ~PresentLog() {
    if (path_.empty()) return;
    std::ofstream out(path_);
    out << std::fixed << std::setprecision(6);
    for (double t : times_) out << t << '\n';
  }
  void presented() {
    if (path_.empty()) return;
    times_.push_back(std::chrono::duration<double>(SteadyClock::now().time_since_epoch()).count());
  }

 private:
  std::string path_;
  std::vector<double> times_;
};

void runWindow(DisplayOptions options) {
  std::string error;
  std::string title;
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    title = inbox.title;
  }
  bool ok = startVideo(&error);
  {
    WindowView view;
    ok = ok && view.open(options, title, &error);
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      inbox.state = ok ? Inbox::State::Open : Inbox::State::Failed;
      inbox.error = error;
    }
    inbox.wake.notify_all();
    PresentLog log;
    std::vector<std::uint8_t> frame(kDisplayBytes * 3);
    std::uint64_t shownNumber = 0;
    auto nextPresent = SteadyClock::now();
    while (ok) {
      handleEvents(view);
      bool fresh = false;
      {
        std::unique_lock<std::mutex> lock(inbox.mutex);
        // Without vsync, at most one present per display refresh: wait for the next one.
        const bool paced = !view.vsync() && SteadyClock::now() < nextPresent;
        const auto until = paced ? std::min(nextPresent, SteadyClock::now() + kEventPoll) : SteadyClock::now() + kEventPoll;
        inbox.wake.wait_until(lock, until, [&] { return inbox.quit || (!paced && inbox.frameNumber != shownNumber); });
        if (inbox.quit) break;
        if (inbox.titleChanged) {
          SDL_SetWindowTitle(view.window(), inbox.title.c_str());
          inbox.titleChanged = false;
        }
        if (!paced && inbox.frameNumber != shownNumber) {
          std::memcpy(frame.data(), inbox.frame, frame.size());
          shownNumber = inbox.frameNumber;
          fresh = true;
        }
      }
      if (fresh) {
        if (view.present(frame.data())) {
          log.presented();
          nextPresent = SteadyClock::now() + view.refreshPeriod() * 9 / 10;
        }
      } else {
        view.present(nullptr);  // a redraw the window system asked for, if any
      }
    }
  }
  if (SDL_WasInit(SDL_INIT_VIDEO)) stopVideo();
}

}  // namespace

void keepSignalsFromPlatform() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

namespace {

class SdlWindow final : public Presenter {
 public:
  bool probe() override {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return false;
    if (!startVideo(nullptr)) return false;
    const bool real = realDisplayDriver();
    if (real) probedDriver = SDL_GetCurrentVideoDriver();
    stopVideo();
    return real;
  }

  bool open(const DisplayOptions& options, std::string* error) override {
    if (threadRunning) return true;
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      inbox.state = Inbox::State::Opening;
      inbox.quit = false;
      inbox.keys.clear();
      inbox.titleChanged = false;
    }
    windowThread = std::thread(runWindow, options);
    std::unique_lock<std::mutex> lock(inbox.mutex);
    inbox.wake.wait(lock, [] { return inbox.state != Inbox::State::Opening; });
    if (inbox.state == Inbox::State::Open) {
      threadRunning = true;
      return true;
    }
    if (error) *error = inbox.error;
    lock.unlock();
    windowThread.join();
    return false;
  }

  void close() override {
    if (!threadRunning) return;
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      inbox.quit = true;
    }
    inbox.wake.notify_all();
    windowThread.join();
    threadRunning = false;
  }

  bool isOpen() const override { return threadRunning; }

  void setTitle(const std::string& title) override {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    inbox.title = title;
    inbox.titleChanged = true;
  }

  void show(const std::uint8_t* rgb) override {
    if (!threadRunning) return;
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      std::memcpy(inbox.frame, rgb, sizeof inbox.frame);
      ++inbox.frameNumber;
    }
    inbox.wake.notify_all();
  }

  void pumpEvents() override {
    if (!threadRunning) return;
    std::vector<KeyPress> keys;
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      keys.swap(inbox.keys);
    }
    for (const KeyPress& key : keys) keyBufferPush(key);
  }
};

}  // namespace

Presenter& platformPresenter() {
  static SdlWindow window;
  return window;
}

}  // namespace host
