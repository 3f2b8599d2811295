// A process group's activity on Linux, from /proc: each process's processor time and I/O counts.
#include "host/capture/life_watch.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace host {

GroupActivity groupActivity(int group) {
  GroupActivity sum;
  DIR* proc = opendir("/proc");
  if (!proc) return sum;
  char path[300], text[1024];
  while (const dirent* entry = readdir(proc)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;  // a process
    std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
    std::FILE* stat = std::fopen(path, "r");
    if (!stat) continue;
    const std::size_t n = std::fread(text, 1, sizeof text - 1, stat);
    std::fclose(stat);
    text[n] = 0;
    // After the name in parentheses: state ppid pgrp session tty tpgid flags minflt cminflt
    // majflt cmajflt utime stime.
    const char* rest = std::strrchr(text, ')');
    long long pgrp = 0, utime = 0, stime = 0;
    if (!rest || std::sscanf(rest + 1, " %*c %*d %lld %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &pgrp, &utime,
                             &stime) != 3 || pgrp != group)
      continue;
    sum.work = std::max(sum.work, 0LL) + utime + stime;
    sum.written = std::max(sum.written, 0LL);
    std::snprintf(path, sizeof path, "/proc/%s/io", entry->d_name);
    if (std::FILE* io = std::fopen(path, "r")) {
      long long bytes = 0;
      while (std::fgets(text, sizeof text, io)) {
        if (std::sscanf(text, "rchar: %lld", &bytes) == 1) sum.work += bytes;
        if (std::sscanf(text, "wchar: %lld", &bytes) == 1) {
          sum.work += bytes;
          sum.written += bytes;
        }
      }
      std::fclose(io);
    }
  }
  closedir(proc);
  return sum;
}

}  // namespace host
