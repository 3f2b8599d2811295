#pragma once
// What a wait for a helper program is told: the stop requests so far, and its time limits.
#include <chrono>

namespace host {

// Stop requests that arrived so far (a growing count); nullptr: none come.
using StopCount = int (*)();
// When the first of them arrived (asked only once the count is above zero).
using StopMoment = std::chrono::steady_clock::time_point (*)();

class StopGrace;  // helper_wait.h

// How long a helper may go without a sign of life (CPU time used or bytes read or written by any
// process of its group) before it is taken as hung, and how long it has to end once asked to.
struct HelperLimits {
  std::chrono::milliseconds quiet{10000};
  std::chrono::milliseconds grace{2000};
  // The stop requests a wait does not count as stops (the one that ended the show, when a
  // recording is finished); -1: those that came before the wait began.
  int stopsBefore = -1;
  // The grace of a stop that every wait after it shares (nullptr: each wait has one of its own).
  StopGrace* shared = nullptr;
};

// How a write to a helper ended: all of it went in; the helper went away; it hung (no sign of life
// for the quiet time); a stop came and it took nothing for the grace time (or a second stop came).
enum class InputWrite { Written, Closed, Hung, Stopped };

// The limits of a wait for a helper that a write gave up on (`why`): one that hung is asked to
// end at once (then has the grace time); one whose stop's grace ran out is ended at once, so that
// a stop costs one grace time in all.
HelperLimits limitsAfter(InputWrite why, HelperLimits limits);

}  // namespace host
