// The life watch of a helper's process group: a group that works shows life, one that sleeps or
// is gone shows none, only one that writes shows that it wrote, and the first look only takes the
// group's measure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "host/capture/life_watch.h"
#include "support/x_server.h"

namespace ts = testing_support;

namespace {

TEST(LifeWatch, AWorkingGroupShowsLifeASleepingOrEndedOneNone) {
  const struct {
    const char* what;
    std::vector<std::string> args;  // empty: a group that has ended
    bool lives, writes;
  } cases[] = {
      {"busy", {"/bin/sh", "-c", "while :; do :; done"}, true, false},
      {"writing", {"/bin/sh", "-c", "while :; do echo x; sleep 0.02; done >/dev/null"}, true, true},
      {"asleep", {"/bin/sleep", "30"}, false, false},
      {"ended", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = ts::spawn(c.args.empty() ? std::vector<std::string>{"/bin/true"} : c.args, {}, -1, "/dev/null", true);
    ASSERT_GT(pid, 0);
    if (c.args.empty()) waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its start-up (loading its libraries) over
    host::LifeWatch watch(pid);
    EXPECT_FALSE(watch.look().life) << "the first look takes the measure";
    EXPECT_FALSE(watch.look().life) << "a look within a tenth of a second of the last sees nothing";
    // A busy group shows life within a few looks even on a loaded machine; the others never. A
    // writing one shows that it wrote within a few looks, a busy one that spins never.
    bool saw = false, wrote = false;
    for (int look = 0; look < (c.lives ? 50 : 8) && !(saw && wrote == c.writes); ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(110));
      const host::LifeWatch::Look seen = watch.look();
      saw = saw || seen.life;
      wrote = wrote || seen.wrote;
    }
    EXPECT_EQ(saw, c.lives);
    EXPECT_EQ(wrote, c.writes);
    if (!c.args.empty()) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

// A recording looks at its helpers for as long as it runs: each look reads every process's
// entries and keeps none of them open (a look that left one open ran out of descriptors within
// seconds and then saw no life at all).
TEST(LifeWatch, LooksKeepNoFileOpen) {
  const auto openFiles = [] {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto before = openFiles();
  for (int look = 0; look < 50; ++look) host::groupActivity(getpgrp());
  EXPECT_EQ(openFiles(), before);
  EXPECT_GT(host::groupActivity(getpgrp()).work, 0);
}

}  // namespace
