#include "host/sdl/present_log.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>

namespace host::sdl {

PresentLog::PresentLog() {
  if (const char* path = std::getenv("DEMO_PRESENT_LOG")) path_ = path;
}

PresentLog::~PresentLog() {
  if (path_.empty()) return;
  std::ofstream out(path_);
  out << std::fixed << std::setprecision(6);
  for (double t : times_) out << t << '\n';
}

void PresentLog::presented() {
  if (path_.empty()) return;
  times_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

}  // namespace host::sdl
