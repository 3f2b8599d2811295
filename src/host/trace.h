#pragma once
// A log of the moments the show moves from one phase to the next, with the clock's time, for
// tests and for timing the show against its music. Written only when DEMO_PHASE_LOG names a file.
// Beside it, DEMO_SYNC_LOG: each music sync the show takes, with its time and value (the page's
// timeline shows them).
#include <cstdio>

namespace host {

void tracePhase(const char* name);
// Told of each phase as it begins, at the clock's time (a recording's chapters); nullptr: none.
void setPhaseListener(void (*listener)(const char* name));
void traceSync(unsigned value);

// The log file the environment variable `variable` names, made or emptied, for writing; nullptr
// when it names none. Opened as the data files are: only a regular file, never waiting (a FIFO
// would hold the program until a reader came). Anything else is named on standard error, and
// the program runs without that log.
std::FILE* openLogFile(const char* variable);

}  // namespace host
