/*
 * Drains SDL's event queue in one pass and turns events into actions on the view, a stop or pause
 * of the show, or keys for the sink. Key presses are tested in order: the window's own shortcuts
 * return early, and the rest is translated to a PC key press. Pointer visibility is settled once
 * the queue is empty, so motion from the same pass counts.
 */
#include "host/sdl/window_events.h"

#include <SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/sdl/keymap.h"
#include "host/sdl/screenshot.h"

namespace host::sdl {
namespace {

void takeScreenshot(WindowView& view) {
  // Before the first picture is presented there is nothing to scale or save.
  if (!view.hasPicture()) return;
  const PictureScaler& scaler = view.scaled();
  const std::vector<std::uint8_t> rgb = scaler.rgb();
  std::string error;
  const std::string name = saveScreenshot(rgb.data(), scaler.rect().w, scaler.rect().h, &error);
  if (name.empty()) std::fprintf(stderr, "screenshot: %s\n", error.c_str());
  else std::fprintf(stderr, "screenshot: %s\n", name.c_str());
}

void onKeyDown(WindowView& view, const SDL_KeyboardEvent& event, const KeySink& keys) {
  const SDL_Keymod mod = static_cast<SDL_Keymod>(event.keysym.mod);
  const bool alt = (mod & KMOD_ALT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const SDL_Scancode sc = event.keysym.scancode;
  if (sc == SDL_SCANCODE_F11 || (alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER))) {
    // A held key sends repeats, which would flip the mode back and forth.
    if (!event.repeat) view.toggleFullscreen();
    return;
  }
  // Q is matched by keycode and so follows the keyboard layout; the other shortcuts go by the
  // physical key.
  if (sc == SDL_SCANCODE_ESCAPE || (ctrl && event.keysym.sym == SDLK_q)) {
    requestStop();
    return;
  }
  // The PC's Pause key froze a DOS program until the next key: here it pauses the show and its
  // sound together until Pause is pressed again.
  if (sc == SDL_SCANCODE_PAUSE) {
    // Once a stop is requested the pause state is left as it is.
    if (!event.repeat && !stopRequested()) setPaused(!paused());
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
  if (press.scan != 0) keys(press);
}

}  // namespace

void handleEvents(WindowView& view, const KeySink& keys) {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_QUIT:
        requestStop();
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) requestStop();
        // This only sets a flag; the drawing itself waits for the next present.
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          view.redrawAll();
        break;
      case SDL_MOUSEMOTION:
        view.pointerMoved();
        break;
      case SDL_KEYDOWN:
        onKeyDown(view, event.key, keys);
        break;
      default:
        break;
    }
  }
  view.updatePointer();
}

}  // namespace host::sdl
