#pragma once
// The window's events, taken on its own thread. Alt+Enter and F11 toggle desktop fullscreen;
// Esc, Ctrl+Q or closing the window ask the show to stop; F12 and Print Screen save a screenshot
// of the picture as shown; every other key with a PC meaning goes to `keys`; an expose or a new
// size has the picture drawn whole again.
#include <functional>

#include "host/pc/machine.h"
#include "host/sdl/window_view.h"

namespace host::sdl {

using KeySink = std::function<void(KeyPress)>;
void handleEvents(WindowView& view, const KeySink& keys);

}  // namespace host::sdl
