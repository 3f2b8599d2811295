#pragma once
// The window presenter each platform host provides (src/host/sdl/window.cpp for SDL2); startHost
// installs it under the machine (setPresenter, host/pc/machine.h).
#include "host/pc/machine.h"

namespace host {

// The platform's presenter; it lives as long as the program.
Presenter& platformPresenter();

// Tells the platform's library to leave SIGINT and SIGTERM to the machine, whichever of its
// subsystems (video, audio) starts first.
void keepSignalsFromPlatform();

}  // namespace host
