// The processors this process may run on (its affinity mask within its processor group).
#include "host/capture/usable_processors.h"

#include <windows.h>

#include <bit>

namespace host {

int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return std::popcount(static_cast<unsigned long long>(process));
}

}  // namespace host
