// The sound kit's set-up questions on a terminal (asked when the sound output asked for is not
// there): a Ctrl+C while they wait for an answer stops the show at once, as a user break.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "show_run.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ts = testing_support;

namespace {

// Runs the show in a window with standard input and output on a terminal of the test's own.
// Once the first question is asked, a Ctrl+C (SIGINT) goes to the program; returns the status
// and how long it took to end after that, or a negative time when the question never came.
struct MenuRun {
  std::string transcript;
  int status = -1;
  double secondsToEnd = -1;
};

MenuRun interruptTheMenu(const std::string& display) {
  MenuRun run;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
  const std::string slaveName = ptsname(master);
  const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const ts::TempDir dir("sound-menu");
  std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--sound", "sdl"};
  std::vector<std::string> env = {"DISPLAY=" + display, "SDL_AUDIODRIVER=no-such-driver", "TERM=dumb"};
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  const std::string errFile = dir / "err.txt";
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  if (rc != 0) {
    close(master);
    return run;
  }
  const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::chrono::steady_clock::time_point interrupted{};
  bool ended = false;
  while (std::chrono::steady_clock::now() < give) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 20) > 0) {
      char buffer[4096];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) {
        ended = true;  // every writer gone: the program ended
        break;
      }
      run.transcript.append(buffer, static_cast<std::size_t>(n));
    }
    if (interrupted == std::chrono::steady_clock::time_point{} &&
        run.transcript.find("Choice [") != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = std::chrono::steady_clock::now();
    }
    // Waiting for an answer after the Ctrl+C: the fault this test is for.
    if (interrupted != std::chrono::steady_clock::time_point{} &&
        std::chrono::steady_clock::now() - interrupted > std::chrono::seconds(5))
      break;
  }
  if (interrupted != std::chrono::steady_clock::time_point{} && ended)
    run.secondsToEnd = std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
  if (!ended) kill(pid, SIGKILL);  // stuck
  run.status = ts::waitExit(pid, std::chrono::seconds(10));
  close(master);
  return run;
}

TEST(ShowSoundMenu, ACtrlCWhileTheQuestionsWaitStopsTheShowAtOnce) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  const MenuRun run = interruptTheMenu(x.display());
  ASSERT_NE(run.transcript.find("Sound card:"), std::string::npos) << run.transcript;
  ASSERT_GE(run.secondsToEnd, 0) << "still waiting for the answers 5 s after the Ctrl+C:\n" << run.transcript;
  EXPECT_LT(run.secondsToEnd, 2.0);
  EXPECT_EQ(run.status, 85) << run.transcript;
  EXPECT_EQ(run.transcript.find("Sound quality:"), std::string::npos) << "the next question came:\n" << run.transcript;
}

}  // namespace
