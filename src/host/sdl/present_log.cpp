#include "host/sdl/present_log.h"

#include <chrono>

#include "host/trace.h"

namespace host::sdl {

// Opened at once, so a name that is no regular file is said when the window opens.
PresentLog::PresentLog() : file_(openLogFile("DEMO_PRESENT_LOG")) {}

PresentLog::~PresentLog() {
  if (!file_) return;
  for (double t : times_) std::fprintf(file_, "%.6f\n", t);
  std::fclose(file_);
}

void PresentLog::presented() {
  if (!file_) return;
  times_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace host::sdl
