#pragma once
// SDL's video subsystem, started with the display driver the window system probe found.
#include <string>

namespace host::sdl {

// True when a window can be shown: an X or Wayland display is named and SDL's video subsystem
// starts on it with a real display driver (not its offscreen or dummy one), which is kept for
// startVideo.
bool probeVideo();
// The class the next windows get (X11 WM_CLASS, Wayland app id), unless the user's environment
// names one; empty: SDL's own, the program's name.
void nameWindowClass(const std::string& name);
// Starts the video subsystem with the probed driver. An X server whose last client (the probe)
// has just left starts over and refuses connections for a moment: this waits that out, where SDL
// would have fallen back to its offscreen driver and the show played unseen without a word.
bool startVideo(std::string* error);
// Stops it, and SDL itself with its last user (SDL then closes what it holds beyond the
// subsystems, its D-Bus connection among them).
void stopVideo();

}  // namespace host::sdl
