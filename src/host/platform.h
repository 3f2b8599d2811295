#pragma once
// A platform is one table of what it provides, which startHost receives; nothing above the host
// asks which platform it is on. The platform host (src/host/sdl/ or src/host/web/, DEMO_HOST) fills
// the table in; beneath it the operating system's forms of the clock's sleeps, files, the program's
// folder, stop events, terminals and child processes come from src/host/os/posix/ or
// src/host/os/windows/, chosen by the build for the system it targets.
//
//   SDL on Linux     a window (SDL2) with fullscreen and keys; SDL's audio output; real time and
//                    the virtual clock; SIGINT, SIGTERM, SIGHUP as stop events; the data folder
//                    beside the program (/proc/self/exe); recordings through ffmpeg (children in
//                    process groups of their own, pipes handed pages by reference) or raw files.
//   SDL on Windows   the same window, audio and clocks; Ctrl+C, Ctrl+Break and the console's
//                    closing as stop events (SetConsoleCtrlHandler); the data folder beside the
//                    program (GetModuleFileNameW); file names in UTF-8 opened as wide-character
//                    paths; recordings through an ffmpeg.exe on the PATH (children started by
//                    CreateProcessW in job objects that end with the program, in console groups
//                    of their own, fed through overlapped pipes by copy) or raw files.
//   the browser      no threads, so no real time: every run on the page's clock, whose advances
//                    wait for what the listener has heard; the page's keys and sound queue; the
//                    page makes the data set itself. Refuses recordings.
#include <memory>

#include "host/clock.h"
#include "host/pc/machine.h"

namespace host {

struct Platform {
  const char* name;
  // False on a platform without threads: every run is in virtual time there.
  bool realTime;
  // The window presenter; it lives as long as the program.
  Presenter& (*presenter)();
  // The clock of a run: real time, or a virtual clock (moved by the show's frames and polls).
  std::unique_ptr<Clock> (*makeClock)(bool virtualTime);
  // Stop requests from outside (Ctrl+C, the system's end request) reach the machine from now on.
  void (*takeStopEvents)();
  // The platform's library leaves those stop events to the machine, whichever of its subsystems
  // (video, audio) starts first.
  void (*keepStopEventsFromLibrary)();
};

// The platform this program was built for.
const Platform& thisPlatform();

}  // namespace host
