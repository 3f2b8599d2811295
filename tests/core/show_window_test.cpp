// The program in real time, in a window of a real X server, with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "show_run.h"

namespace ts = testing_support;

namespace {

bool haveProgram(const char* path) { return access(path, X_OK) == 0; }

// A private X server for one test; the display number is the first one free.
class Xvfb {
 public:
  Xvfb() {
    for (int n = 90; n < 140; ++n) {
      const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
      struct stat st;
      if (stat(lock.c_str(), &st) == 0) continue;
      display_ = ":" + std::to_string(n);
      std::vector<std::string> args = {"/usr/bin/Xvfb", display_, "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
      posix_spawn_file_actions_destroy(&actions);
      for (int i = 0; i < 100 && pid_ > 0 && stat(lock.c_str(), &st) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return;
    }
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0; }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(ShowInAWindow, PlaysFastlaneToItsEndInRealTime) {
  if (!haveProgram("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string log = ts::freshDir("window") + "/phases.log";
  auto r = ts::runProgram({ts::kBuildDir + "/demo", "--raw-console", "fastlane"},
                          {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log},
                          ts::kBuildDir);
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Process killed #105 [Killah 666]"), std::string::npos);
}

}  // namespace
