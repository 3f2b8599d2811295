// Ctrl+C, Ctrl+Break and the console window's closing (or the session's end) are the stop events;
// Windows calls the handler on a thread of its own.
#include "host/os/stop_events.h"

#include <windows.h>

namespace host::os {
namespace {

bool (*stopArrived)() = nullptr;
void (*stopCounted)() = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
  if (stopCounted) {
    stopCounted();
    return TRUE;
  }
  // FALSE hands the event to the default handler, which ends the process.
  return stopArrived && !stopArrived() ? TRUE : FALSE;
}

}  // namespace

// The helpers' waits look at the count every few milliseconds, so nothing needs cutting short.
void countStopEvents(void (*counted)()) {
  stopCounted = counted;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void installStopEvents(bool (*arrived)()) {
  stopArrived = arrived;
  stopCounted = nullptr;
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace host::os
