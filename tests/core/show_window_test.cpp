// The program in real time, in a window of a real X server, with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "sanitizers.h"
#include "show_run.h"

namespace ts = testing_support;

namespace {

bool haveProgram(const char* path) { return access(path, X_OK) == 0; }

// A private X server for one test; Xvfb picks a free display number and writes it to a pipe.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

TEST(ShowInAWindow, PlaysFastlaneToItsEndInRealTime) {
  if (!haveProgram("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  // A minute and a half of real time; the sanitized build runs the same code paths headless.
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  Xvfb x;
  ASSERT_TRUE(x.ok());
  const std::string log = ts::freshDir("window") + "/phases.log";
  auto r = ts::runProgram({ts::kBuildDir + "/demo", "--raw-console", "fastlane"},
                          // The X and D-Bus client libraries keep blocks until exit; the show's own memory is
                          // checked by the headless runs.
                          {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log,
                           "ASAN_OPTIONS=detect_leaks=0"},
                          ts::kBuildDir);
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Process killed #105 [Killah 666]"), std::string::npos);
}

}  // namespace
