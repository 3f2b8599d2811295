#pragma once
// What a wait for a helper program is told: the stop requests so far, and its time limits.
#include <chrono>

namespace host {

// Stop requests that arrived so far (a growing count); nullptr: none come.
using StopCount = int (*)();

// How long a helper may go without a sign of life (CPU time used or bytes read or written by any
// process of its group) before it is taken as hung, and how long it has to end once asked to.
struct HelperLimits {
  std::chrono::milliseconds quiet{10000};
  std::chrono::milliseconds grace{2000};
};

}  // namespace host
