#pragma once
// Child processes of the tests, and an X server of their own (Xvfb) for window tests.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_support {

// Starts `args` with `env` over the inherited environment, standard input from /dev/null, standard
// output to `stdoutFd` (else /dev/null) and standard error into `errFile` (a file or a terminal).
// `ownGroup` puts it in a process group of its own, as a shell starts a job. The descriptors of
// `closed` (bit n for descriptor n, 0..2) are left closed instead, as `prog >&-` does.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdoutFd = -1,
                   const std::string& errFile = "/dev/null", bool ownGroup = false, unsigned closed = 0) {
  // `env` entries replace inherited ones of the same name.
  std::vector<std::string> envStrings = env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& mine : env) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) envStrings.push_back(entry);
  }
  std::vector<char*> envp, argv;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
  for (int fd = 0; fd <= 2; ++fd)
    if (closed & (1u << fd)) posix_spawn_file_actions_addclose(&actions, fd);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline int waitExit(pid_t pid, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;  // not our child (any more): nothing to end
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -2;
}

// The window tests of one build tree take turns: with several X servers and their windows coming
// up at once on a busy machine, a window now and then stayed black. The lock belongs to the build
// tree, so other checkouts' tests do not wait for these.
class XTestTurn {
 public:
  XTestTurn() : fd_(open(DEMO_BUILD_DIR "/x-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~XTestTurn() {
    if (fd_ >= 0) close(fd_);  // releases the lock
  }
  XTestTurn(const XTestTurn&) = delete;
  XTestTurn& operator=(const XTestTurn&) = delete;

 private:
  int fd_;
};

// An X server of our own. Xvfb picks a display number that no other server on the machine holds
// (taking its socket is atomic, so servers of other checkouts starting at the same moment get
// other numbers) and reports it through a pipe once it accepts clients. It never resets: by
// default an X server whose last client leaves starts over and refuses connections meanwhile, and
// the programs under test connect, leave and connect again as they start.
class PrivateXServer {
 public:
  PrivateXServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = spawn({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                             "-noreset"},
                            {}, fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (pid > 0 && number.empty()) waitExit(pid, std::chrono::seconds(5));  // it gave up
    if (pid <= 0 || number.empty()) return;
    pid_ = pid;
    display_ = ":" + number;
  }
  ~PrivateXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitExit(pid_, std::chrono::seconds(5));
    }
  }
  bool ok() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  XTestTurn turn_;  // constructed first, released last
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testing_support
