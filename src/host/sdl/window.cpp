// The window presenter. A thread of its own owns the SDL window (host/sdl/window_view.h): it
// takes the latest scanned-out picture and presents it in step with the display (vsync where the
// renderer offers it, else at most once per display refresh), so a slow or blocking present never
// holds up the show's 70 Hz. Keys (host/sdl/window_events.h) travel back through an inbox that
// the machine's thread empties when it polls.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/presenter.h"
#include "host/sdl/present_log.h"
#include "host/sdl/video.h"
#include "host/sdl/window_events.h"
#include "host/sdl/window_view.h"

namespace host {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr auto kEventPoll = std::chrono::milliseconds(4);

// What the machine's thread and the window thread hand each other.
struct Inbox {
  std::mutex mutex;
  std::condition_variable wake;
  std::uint8_t frame[kDisplayBytes * 3] = {};
  std::uint64_t frameNumber = 0;
  std::vector<KeyPress> keys;
  std::string title = "afterglow";
  bool titleChanged = false;
  bool quit = false;
  enum class State { Opening, Open, Failed } state = State::Opening;
  std::string error;
};

// The window thread: opens the window, then presents each new picture and takes the events
// until it is told to quit.
void runWindow(Inbox& inbox, DisplayOptions options) {
  std::string error;
  std::string title;
  {
    std::lock_guard<std::mutex> lock(inbox.mutex);
    title = inbox.title;
  }
  sdl::nameWindowClass(options.windowClass);
  bool ok = sdl::startVideo(&error);
  {
    sdl::WindowView view;
    ok = ok && view.open(options, title, &error);
    {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      inbox.state = ok ? Inbox::State::Open : Inbox::State::Failed;
      inbox.error = error;
    }
    inbox.wake.notify_all();
    const sdl::KeySink toInbox = [&inbox](KeyPress press) {
      std::lock_guard<std::mutex> lock(inbox.mutex);
      inbox.keys.push_back(press);
    };
    sdl::PresentLog log;
    std::vector<std::uint8_t> frame(kDisplayBytes * 3);
    std::uint64_t shownNumber = 0;
    auto nextPresent = SteadyClock::now();
    while (ok) {
      sdl::handleEvents(view, toInbox);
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
  if (SDL_WasInit(SDL_INIT_VIDEO)) sdl::stopVideo();
}

class SdlWindow final : public Presenter {
 public:
  bool probe() override { return sdl::probeVideo(); }

  bool open(const DisplayOptions& options, std::string* error) override {
    if (threadRunning_) return true;
    {
      std::lock_guard<std::mutex> lock(inbox_.mutex);
      inbox_.state = Inbox::State::Opening;
      inbox_.quit = false;
      inbox_.keys.clear();
      inbox_.titleChanged = false;
    }
    thread_ = std::thread(runWindow, std::ref(inbox_), options);
    std::unique_lock<std::mutex> lock(inbox_.mutex);
    inbox_.wake.wait(lock, [this] { return inbox_.state != Inbox::State::Opening; });
    if (inbox_.state == Inbox::State::Open) {
      threadRunning_ = true;
      return true;
    }
    if (error) *error = inbox_.error;
    lock.unlock();
    thread_.join();
    return false;
  }

  void close() override {
    if (!threadRunning_) return;
    {
      std::lock_guard<std::mutex> lock(inbox_.mutex);
      inbox_.quit = true;
    }
    inbox_.wake.notify_all();
    thread_.join();
    threadRunning_ = false;
  }

  bool isOpen() const override { return threadRunning_; }

  void setTitle(const std::string& title) override {
    std::lock_guard<std::mutex> lock(inbox_.mutex);
    inbox_.title = title;
    inbox_.titleChanged = true;
  }

  void show(const std::uint8_t* rgb) override {
    if (!threadRunning_) return;
    {
      std::lock_guard<std::mutex> lock(inbox_.mutex);
      std::memcpy(inbox_.frame, rgb, sizeof inbox_.frame);
      ++inbox_.frameNumber;
    }
    inbox_.wake.notify_all();
  }

  void pumpEvents() override {
    if (!threadRunning_) return;
    std::vector<KeyPress> keys;
    {
      std::lock_guard<std::mutex> lock(inbox_.mutex);
      keys.swap(inbox_.keys);
    }
    for (const KeyPress& key : keys) keyBufferPush(key);
  }

 private:
  Inbox inbox_;
  std::thread thread_;
  bool threadRunning_ = false;
};

}  // namespace

void keepSignalsFromPlatform() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

Presenter& platformPresenter() {
  static SdlWindow window;
  return window;
}

}  // namespace host
