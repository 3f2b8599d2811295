/*
 * Runs another program in a process group of its own, its standard input a pipe or /dev/null and
 * its standard error kept in a temporary file. After start(), input_ is the pipe's write end.
 * wait() does not close it, so a child that reads to the end of its input needs closeInput()
 * first. errors() reads the kept text, and the destructor kills a child that was never waited for.
 */
#include "host/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace host {

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0) {
    // The negative id signals the whole group, so processes the child started go too; waitpid then
    // leaves no zombie.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::start(const std::vector<std::string>& args, bool withInput) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::FILE* err = std::tmpfile();
  if (!err) return false;
  // The duplicate keeps the temporary file alive after fclose.
  errFd_ = dup(fileno(err));
  std::fclose(err);
  int fds[2] = {-1, -1};
  // Close-on-exec keeps the write end out of the child, which would otherwise hold its own input
  // open and never see it end.
  if (withInput && pipe2(fds, O_CLOEXEC) != 0) return false;
  // Room for a few whole frames, so the show and the encoder take turns less often.
  if (withInput) fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, and the signals this program catches or ignores back to their defaults.
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, so it has to be reset explicitly.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] has to be a path, such as findOnPath() returns.
  const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (withInput) {
    // With the parent's copy of the read end gone, writing fails once the child has exited instead
    // of blocking on a full pipe.
    close(fds[0]);
    if (rc == 0) input_ = fds[1];
    else close(fds[1]);
  }
  if (rc != 0) return false;
  pid_ = pid;
  return true;
}

void ChildProcess::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

// Polls so that it can watch the interrupt count too. If the count is 2 on entry, 3 sends SIGINT
// to the group and 4 sends SIGKILL. Once interrupted, the result is -1 whatever the exit code.
int ChildProcess::wait(int (*interruptRequests)()) {
  if (pid_ <= 0) return -1;
  const int seenAtStart = interruptRequests ? interruptRequests() : 0;
  int asked = 0;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || done < 0) break;
    if (interruptRequests && interruptRequests() - seenAtStart > asked) {
      ++asked;
      kill(-pid_, asked == 1 ? SIGINT : SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The id may be reused after reaping, so the destructor must not signal it.
  pid_ = -1;
  if (asked > 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ChildProcess::errors(std::size_t limit) const {
  if (errFd_ < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t n;
  off_t at = 0;
  // The child's standard error shares this descriptor's file offset; pread leaves it alone, so
  // reading cannot shift where the child writes.
  while ((n = pread(errFd_, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  // Keeps the end of the text: with limit 5, "abcdefgh" becomes "...defgh".
  if (text.size() > limit) text = "..." + text.substr(text.size() - limit);
  return text;
}

std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t colon = dirs.find(':', start);
    // For "/usr/bin:/bin" the colon is at 8, giving "/usr/bin", and the next search starts at 9.
    // Empty entries are skipped.
    const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!dir.empty()) {
      const std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return {};
}

}  // namespace host
