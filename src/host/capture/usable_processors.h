#pragma once
// How many processors the recording's encoders may keep busy: those the process may run on (its
// affinity mask, as `taskset` sets it) or, when fewer, the share its cgroup grants (a container's
// `--cpus`, systemd's CPUQuota=), never the machine's online count. Fifteen encoders on three
// usable processors cost a fifth more processor time and four times the memory of three.
#include <string>

namespace host {

int usableProcessors();

// The cgroup CPU limit in processors, rounded up (a quota of 1.5 processors keeps 2 busy), for
// a process whose /proc/self/cgroup reads `membership`, with the cgroup file systems mounted
// under `root` (/sys/fs/cgroup): cgroup v2's cpu.max, or v1's cpu.cfs_quota_us over
// cpu.cfs_period_us, of its own group and each group above it, the smallest of them. 0: no
// limit. A group path missing under `root` (a container sees its own group as the root) is
// looked for at the root itself.
int cgroupProcessorLimit(const std::string& membership, const std::string& root);

}  // namespace host
