// The encoders a recording at a chosen size starts follow the processors the program may use:
// its affinity mask (as `taskset` sets it) and its cgroup's CPU limit, whichever is smaller.
#include <gtest/gtest.h>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/capture/encoded_recording.h"
#include "host/capture/usable_processors.h"
#include "support/stand_in_ffmpeg.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

struct CgroupCase {
  const char* what;
  // Lines of the form id:controllers:path. The path names the group's directory below the mount
  // point, so it must match the directories used in `files`.
  const char* membership;                                // /proc/self/cgroup
  std::vector<std::pair<std::string, std::string>> files;  // under the mount root
  // In whole processors. 0 means no limit, as with a quota of "max" or -1.
  int limit;
};

TEST(UsableProcessors, CgroupLimitIsTheSmallestQuotaOfTheGroupAndThoseAboveIt) {
  // Each expected limit is quota over period, rounded up: 150000 / 100000 gives 2 and 50000 /
  // 100000 gives 1. In the nested case the group itself would allow 8, but the one above it allows
  // 2, so 2 holds.
  const std::vector<CgroupCase> cases = {
      {"v2, no limit", "0::/a\n", {{"cgroup.controllers", "cpu"}, {"a/cpu.max", "max 100000"}}, 0},
      {"v2, three processors", "0::/a\n", {{"cgroup.controllers", "cpu"}, {"a/cpu.max", "300000 100000"}}, 3},
      {"v2, a share rounds up", "0::/a\n", {{"cgroup.controllers", "cpu"}, {"a/cpu.max", "150000 100000"}}, 2},
      {"v2, less than one processor", "0::/a\n", {{"cgroup.controllers", "cpu"}, {"a/cpu.max", "50000 100000"}}, 1},
      {"v2, a smaller share above", "0::/a/b\n",
       {{"cgroup.controllers", "cpu"}, {"a/cpu.max", "200000 100000"}, {"a/b/cpu.max", "800000 100000"}}, 2},
      {"v2, the own group seen as the root", "0::/elsewhere\n",
       {{"cgroup.controllers", "cpu"}, {"cpu.max", "400000 100000"}}, 4},
      {"v2 beside v1 (unified/)", "1:memory:/\n0::/s\n", {{"unified/s/cpu.max", "500000 100000"}}, 5},
      {"v1, no quota", "2:cpu,cpuacct:/c\n",
       {{"cpu,cpuacct/c/cpu.cfs_quota_us", "-1"}, {"cpu,cpuacct/c/cpu.cfs_period_us", "100000"}}, 0},
      {"v1, two processors", "4:cpu:/c\n",
       {{"cpu/c/cpu.cfs_quota_us", "100000"}, {"cpu/c/cpu.cfs_period_us", "50000"}}, 2},
      {"v1, a group of another controller", "4:memory:/c\n",
       {{"cpu/c/cpu.cfs_quota_us", "100000"}, {"cpu/c/cpu.cfs_period_us", "50000"}}, 0},
      {"nothing mounted", "0::/\n", {}, 0},
  };
  for (const auto& c : cases) {
    // A new root for each case, so that no case finds the quota files of the one before.
    const ts::TempDir root("cgroup");
    for (const auto& [name, text] : c.files) {
      fs::create_directories(fs::path(root / name).parent_path());
      // The temporary stream closes at the end of the statement, so the text is on disk before the
      // limit is read.
      std::ofstream(root / name) << text << "\n";
    }
    EXPECT_EQ(host::cgroupProcessorLimit(c.membership, root.str()), c.limit) << c.what;
  }
}

// The test thread's affinity for the object's lifetime (children started from it inherit it).
class Affinity {
 public:
  explicit Affinity(int processors) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t set;
    CPU_ZERO(&set);
    // Takes the lowest-numbered processors the thread already has: from a mask of {2, 3, 5},
    // asking for 2 leaves {2, 3}. Asking for more than there are keeps them all.
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < processors; ++cpu)
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &set);
        ++taken;
      }
    sched_setaffinity(0, sizeof set, &set);
  }
  ~Affinity() { sched_setaffinity(0, sizeof saved_, &saved_); }

 private:
  cpu_set_t saved_;
};

int allowedProcessors() {
  cpu_set_t set;
  // CPU_COUNT reads the set only when the call has filled it; on failure the count falls back to
  // 1.
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

TEST(UsableProcessors, ASizedRecordingStartsOneEncoderPerProcessorInItsAffinityMask) {
  if (host::findFfmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed";
  const int all = allowedProcessors();
  // Read before any mask is narrowed. A usable count below the mask's can only come from the
  // cgroup; 0 means that it sets no tighter limit.
  const int cgroup = host::usableProcessors() < all ? host::usableProcessors() : 0;
  for (int processors : {1, 3, all}) {
    if (processors > all) continue;
    const ts::TempDir dir("encoders"), bin("encoders-bin");
    const std::string log = bin / "encoders";
    host::EncoderSettings encoding;
    // Each chunk encoder (raw frames in, an H.264 stream out) writes a line.
    encoding.ffmpeg = ts::standInFfmpeg(bin.str(), "case \"$*\" in *pipe:1*) echo $$ >>" + log + " ;; esac", ":");
    encoding.extension = ".mkv";
    encoding.width = 320;
    encoding.height = 240;
    int started = 0;
    {
      // Set before the recording starts, since child processes inherit the mask. Declared before
      // `rec`, it is also destroyed after it, and it restores the old mask even when the ASSERT
      // below returns early.
      const Affinity affinity(processors);
      host::EncodedRecording rec;
      std::string error;
      ASSERT_TRUE(rec.start(encoding, dir / "show.mkv", 44100, &error)) << error;
      const std::vector<std::uint8_t> black(320 * 200 * 3);
      for (int f = 0; f < 3; ++f) rec.writeFrame(black.data());
      const host::RecordingEnd end = rec.finish(nullptr);
      EXPECT_TRUE(end.ok) << end.message;
    }
    // Read once the recording has finished. If no encoder ran there is no log, and the count stays
    // 0.
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) ++started;
    // The smaller of the two limits: with a cgroup limit of 2, a mask of 3 expects 2 encoders and
    // a mask of 1 expects 1.
    const int expected = cgroup > 0 && cgroup < processors ? cgroup : processors;
    EXPECT_EQ(started, expected) << "under an affinity mask of " << processors << " processors";
  }
}

}  // namespace
