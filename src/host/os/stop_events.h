#pragma once
// Stop requests from outside the window: Ctrl+C, and the system's or the terminal's request that
// the program end (SIGTERM and SIGHUP on POSIX systems; Ctrl+Break and closing the console on
// Windows).
namespace host::os {

// From now on each such event calls `arrived` (signal-safe; it may run on a thread of the
// system's). When it returns true (a stop was already pending and is not being taken) the event
// ends the process the system's default way.
void installStopEvents(bool (*arrived)());
// From now on each such event calls `counted` instead and cuts the wait in progress short (a
// helper's); the process goes on.
void countStopEvents(void (*counted)());

}  // namespace host::os
