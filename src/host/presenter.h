#pragma once
// The window presenter behind the machine, one per platform host (src/host/sdl/window.cpp for
// SDL2). Used by machine.cpp only; everything here runs on the main thread, the one that polls
// the keyboard and presents frames. setWindowTitle (machine.h) is the platform's too.
#include <cstdint>
#include <string>

#include "host/pc/machine.h"

namespace host {

// Tells the platform's library to leave SIGINT and SIGTERM to the machine, whichever of its
// subsystems (video, audio) starts first.
void keepSignalsFromPlatform();

// True when a window can be shown (SDL: its video subsystem starts on an X or Wayland display).
bool probeWindowSystem();

// Opens the window (mode 0x13 was set). False, with `error`, when no window can be made.
bool openWindow(const DisplayOptions& options, std::string* error);
void closeWindow();
bool windowOpen();
// Shows one scanned-out picture, 320x200 8-bit RGB.
void showInWindow(const std::uint8_t* rgb);
// Moves the window system's events into the machine: keys into the key buffer, close requests
// into the stop request.
void pumpWindowEvents();

}  // namespace host
