#include "host/capture/life_watch.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace host {

long long groupActivity(int group) {
  DIR* proc = opendir("/proc");
  if (!proc) return -1;
  long long sum = -1;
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
    sum = std::max(sum, 0LL) + utime + stime;
    std::snprintf(path, sizeof path, "/proc/%s/io", entry->d_name);
    if (std::FILE* io = std::fopen(path, "r")) {
      long long bytes = 0;
      while (std::fgets(text, sizeof text, io))
        if (std::sscanf(text, "rchar: %lld", &bytes) == 1 || std::sscanf(text, "wchar: %lld", &bytes) == 1) sum += bytes;
      std::fclose(io);
    }
  }
  closedir(proc);
  return sum;
}

bool LifeWatch::sawLife() {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastLook_ < std::chrono::milliseconds(100)) return false;
  lastLook_ = now;
  const long long activity = groupActivity(group_);
  const bool changed = activity != activity_ && activity_ != kNotSeen;
  activity_ = activity;
  return changed;
}

}  // namespace host
