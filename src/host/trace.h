#pragma once
// A log of the moments the show moves from one phase to the next, with the clock's time, for
// tests and for timing the show against its music. Written only when DEMO_PHASE_LOG names a file.
namespace host {

void tracePhase(const char* name);

}  // namespace host
