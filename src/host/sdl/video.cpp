/*
 * Starts and stops SDL's video subsystem around a driver remembered from a probe. The probe is a
 * trial start and stop that keeps the driver's name only if it is a real one. Later starts ask for
 * that driver by name and retry for a while, whereas without a kept name the first failure is
 * final.
 */
#include "host/sdl/video.h"

#include <SDL.h>

#include <chrono>
#include <thread>

#include "host/os/display.h"
#include "host/presenter.h"

namespace host::sdl {
namespace {

constexpr auto kReconnectPatience = std::chrono::seconds(3);

std::string probedDriver;

bool realDisplayDriver() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string name = driver;
  return name == "x11" || name == "wayland" || name == "windows";
}

}  // namespace

bool probeVideo() {
  if (!os::displayNamed()) return false;
  if (!startVideo(nullptr)) return false;
  const bool real = realDisplayDriver();
  // Taken before stopVideo, because SDL names no current driver once video has quit.
  if (real) probedDriver = SDL_GetCurrentVideoDriver();
  stopVideo();
  return real;
}

void nameWindowClass(const std::string& name) {
  if (name.empty()) return;
  // Read when the video subsystem starts; one the user set stays.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", name.c_str(), 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", name.c_str(), 0);
}

bool startVideo(std::string* error) {
  keepSignalsFromPlatform();
  if (!probedDriver.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, probedDriver.c_str());
  const auto until = std::chrono::steady_clock::now() + kReconnectPatience;
  while (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    // Attempts are 20 ms apart within 3 seconds, so a server that refuses at once sees about 150
    // of them.
    if (probedDriver.empty() || std::chrono::steady_clock::now() >= until) {
      if (error) *error = SDL_GetError();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void stopVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace host::sdl
