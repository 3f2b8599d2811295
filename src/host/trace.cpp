#include "host/trace.h"

#include <cstdio>
#include <cstdlib>

#include "host/clock.h"

namespace host {

void tracePhase(const char* name) {
  static std::FILE* log = [] {
    const char* path = std::getenv("DEMO_PHASE_LOG");
    return path && *path ? std::fopen(path, "w") : nullptr;
  }();
  if (!log) return;
  std::fprintf(log, "%.6f %s\n", static_cast<double>(now()) / kSecond, name);
  std::fflush(log);
}

}  // namespace host
