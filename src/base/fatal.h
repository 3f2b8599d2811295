#pragma once
// The show's one way out on a fatal error. The core installs its exit at start-up (killProcess:
// release the buffers, shut the sound down, print the closing lines, exit with the message's first
// character as the status); the layers below it end the show through fatalExit, so none of them
// links the core.
using FatalExit = void (*)(const char* message);  // does not return

void setFatalExit(FatalExit exit);
// Runs the installed exit. Before one is installed: the message on stderr, then the same status.
[[noreturn]] void fatalExit(const char* message);
