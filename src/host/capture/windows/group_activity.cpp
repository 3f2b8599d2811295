// A helper's activity on Windows: its process's processor time and I/O counts. Its job would
// sum its children too, but wine keeps no job accounting, and ffmpeg starts no children.
#include "host/capture/life_watch.h"

#include <windows.h>

namespace host {

GroupActivity groupActivity(int pid) {
  GroupActivity sum;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return sum;
  DWORD code = 0;
  FILETIME created, ended, kernel, user;
  IO_COUNTERS io{};
  if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE &&
      GetProcessTimes(process, &created, &ended, &kernel, &user)) {
    auto ticks = [](const FILETIME& t) { return static_cast<long long>(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
    sum.work = ticks(kernel) + ticks(user);
    sum.written = 0;
    if (GetProcessIoCounters(process, &io)) {
      const auto wrote = static_cast<long long>(io.WriteTransferCount);
      sum.work += static_cast<long long>(io.ReadTransferCount + io.OtherTransferCount) + wrote;
      sum.written = wrote;
    }
  }
  CloseHandle(process);
  return sum;
}

}  // namespace host
