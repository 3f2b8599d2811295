// A terminal on Windows is a console; under a terminal emulator (wine's, a mintty) the standard
// descriptors are pipes and the program writes plain lines.
#include "host/os/terminal.h"

#include <io.h>
#include <windows.h>

namespace host::os {
namespace {

HANDLE consoleOf(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  if (handle == -1) return nullptr;
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) ? reinterpret_cast<HANDLE>(handle) : nullptr;
}

}  // namespace

bool isTerminal(int fd) { return consoleOf(fd) != nullptr; }

int terminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  const HANDLE console = consoleOf(fd);
  if (!console || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

// One console per process: two descriptors on consoles are on the same one.
bool sameTerminal(int a, int b) { return isTerminal(a) && isTerminal(b); }

}  // namespace host::os
