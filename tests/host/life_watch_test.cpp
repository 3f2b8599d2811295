// The life watch of a helper's process group: a group that works shows life, one that sleeps or
// is gone shows none, and the first look only takes the group's measure.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "host/capture/life_watch.h"
#include "support/x_server.h"

namespace ts = testing_support;

namespace {

TEST(LifeWatch, AWorkingGroupShowsLifeASleepingOrEndedOneNone) {
  const struct {
    const char* what;
    std::vector<std::string> args;  // empty: a group that has ended
    bool lives;
  } cases[] = {
      {"busy", {"/bin/sh", "-c", "while :; do :; done"}, true},
      {"asleep", {"/bin/sleep", "30"}, false},
      {"ended", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = ts::spawn(c.args.empty() ? std::vector<std::string>{"/bin/true"} : c.args, {}, -1, "/dev/null", true);
    ASSERT_GT(pid, 0);
    if (c.args.empty()) waitpid(pid, nullptr, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // its start-up (loading its libraries) over
    host::LifeWatch watch(pid);
    EXPECT_FALSE(watch.sawLife()) << "the first look takes the measure";
    EXPECT_FALSE(watch.sawLife()) << "a look within a tenth of a second of the last sees nothing";
    // A busy group shows life within a few looks even on a loaded machine; the others never.
    bool saw = false;
    for (int look = 0; look < (c.lives ? 50 : 8) && !saw; ++look) {
      std::this_thread::sleep_for(std::chrono::milliseconds(110));
      saw = watch.sawLife();
    }
    EXPECT_EQ(saw, c.lives);
    if (!c.args.empty()) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

}  // namespace
