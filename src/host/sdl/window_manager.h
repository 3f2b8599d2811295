#pragma once
// Whether a window manager looks after the window. Desktop fullscreen is a request to it: a bare
// X server (no window manager) leaves the window where and as large as it was, while SDL takes it
// for the desktop's size and draws a picture of that size into it, cropped and shifted.
#include <SDL.h>

namespace host::sdl {

// True unless the window is on an X server that no window manager runs on (the root window
// names no _NET_SUPPORTING_WM_CHECK window); on Wayland the compositor always is one.
bool windowManaged(SDL_Window* window);

}  // namespace host::sdl
