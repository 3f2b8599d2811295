/*
 * Works out how many processors this process may use, as the smaller of its affinity count and its
 * cgroup's CPU limit. usableProcessors() reads the membership text and passes it to
 * cgroupProcessorLimit(), which finds the mounted hierarchy for each line and walks from the
 * process's group up to the mount. Throughout, a limit of 0 means none, so it has to be kept out
 * of every minimum.
 */
#include "host/capture/usable_processors.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace host {
namespace {

// A file that cannot be opened gives an empty line, which both limit readers take as no limit.
std::string firstLine(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Processors a quota of `quota` microseconds every `period` keeps busy; 0 for none.
int processorsOf(double quota, double period) {
  // Written as negations so that a NaN is turned away along with zero and v1's -1.
  if (!(quota > 0) || !(period > 0)) return 0;
  // The small subtraction keeps a whole ratio from being rounded up by floating-point error:
  // 300000 over 100000 stays 3, while 150000 over 100000 gives 2.
  return std::max(1, static_cast<int>(std::ceil(quota / period - 1e-9)));
}

// cgroup v2: "max 100000" is no limit, "300000 100000" three processors.
int limitV2(const std::filesystem::path& group) {
  std::istringstream line(firstLine(group / "cpu.max"));
  std::string quota;
  double period = 0;
  if (!(line >> quota >> period) || quota == "max") return 0;
  return processorsOf(std::atof(quota.c_str()), period);
}

// cgroup v1: a quota of -1 is no limit.
int limitV1(const std::filesystem::path& group) {
  const std::string quota = firstLine(group / "cpu.cfs_quota_us"), period = firstLine(group / "cpu.cfs_period_us");
  if (quota.empty() || period.empty()) return 0;
  return processorsOf(std::atof(quota.c_str()), std::atof(period.c_str()));
}

// The smallest limit of `path` and the groups above it, under `mount`.
int smallestLimit(const std::filesystem::path& mount, std::string path, int (*limitOf)(const std::filesystem::path&)) {
  // relative_path() drops the leading slash; joined with an absolute path, mount would be replaced
  // by it. For "/a/b" the loop reads mount/a/b, mount/a and then mount.
  std::filesystem::path group = mount / std::filesystem::path(path).relative_path();
  if (!std::filesystem::exists(group)) group = mount;
  int smallest = 0;
  for (;;) {
    const int limit = limitOf(group);
    if (limit > 0) smallest = smallest > 0 ? std::min(smallest, limit) : limit;
    // Besides the mount itself, a path with no further parent ends the walk, so it cannot loop
    // forever.
    if (group == mount || !group.has_parent_path() || group.parent_path() == group) break;
    group = group.parent_path();
  }
  return smallest;
}

bool hasController(const std::string& list, const std::string& name) {
  std::istringstream words(list);
  // Whole names are compared, so "cpuset" or "cpuacct" does not pass for "cpu".
  for (std::string word; std::getline(words, word, ',');)
    if (word == name) return true;
  return false;
}

}  // namespace

int cgroupProcessorLimit(const std::string& membership, const std::string& root) {
  std::istringstream lines(membership);
  int smallest = 0;
  auto take = [&](int limit) {
    if (limit > 0) smallest = smallest > 0 ? std::min(smallest, limit) : limit;
  };
  // Each line: "hierarchy-id:controllers:path"; v2's has id 0 and no controllers.
  for (std::string line; std::getline(lines, line);) {
    // Only the first two colons separate fields; a colon inside the group's path stays part of it.
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
    const std::filesystem::path mount(root);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      // The unified hierarchy, mounted at the root or, beside v1 controllers, at unified/.
      take(smallestLimit(std::filesystem::exists(mount / "cgroup.controllers") ? mount : mount / "unified", path,
                         limitV2));
    } else if (hasController(controllers, "cpu")) {
      // The v1 cpu controller may be mounted alone or together with cpuacct, in either order; the
      // first folder found is the one read.
      for (const char* dir : {"cpu", "cpu,cpuacct", "cpuacct,cpu"})
        if (std::filesystem::exists(mount / dir)) {
          take(smallestLimit(mount / dir, path, limitV1));
          break;
        }
    }
  }
  return smallest;
}

int usableProcessors() {
  int processors = 0;
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) processors = CPU_COUNT(&set);
  // If the affinity call fails, one processor is assumed.
  if (processors <= 0) processors = 1;
  std::ifstream in("/proc/self/cgroup");
  // Read to the end of the stream, since files under /proc do not report a usable size. If it
  // cannot be opened, the text is empty and no limit is found.
  const std::string membership((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int limit = cgroupProcessorLimit(membership, "/sys/fs/cgroup");
  return limit > 0 ? std::min(processors, limit) : processors;
}

}  // namespace host
