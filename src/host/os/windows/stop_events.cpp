// Ctrl+C, Ctrl+Break and the console window's closing (or the session's end) are the stop events;
// Windows calls the handler on a thread of its own.
#include "host/os/stop_events.h"

#include <windows.h>

namespace host::os {
namespace {

bool (*stopArrived)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
  // FALSE hands the event to the default handler, which ends the process.
  return stopArrived && !stopArrived() ? TRUE : FALSE;
}

}  // namespace

void installStopEvents(bool (*arrived)()) {
  stopArrived = arrived;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace host::os
