#pragma once
// The window presenter behind the machine (SDL2). Used by machine.cpp only; everything here runs
// on the main thread, the one that polls the keyboard and presents frames.
#include <cstdint>
#include <string>

#include "host/machine.h"

namespace host {

// Tells SDL to leave SIGINT and SIGTERM to the machine, whichever subsystem (video, audio) starts first.
void keepSignalsFromSdl();

// True when SDL's video subsystem starts on a real display (X or Wayland).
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
