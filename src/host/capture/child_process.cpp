#include "host/capture/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace host {

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (errFd_ >= 0) close(errFd_);
}

namespace {

// The signals this program catches or ignores, which a child gets back at their defaults.
constexpr int kResetSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
// The ones a terminal or a job control sends to this program's whole process group.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Gives `fd` to the child as `target` (without close-on-exec).
bool giveFd(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

// The child between fork and exec: async-signal-safe calls only. The stop signals are blocked on
// entry. Until setpgid the child is still in our process group, so a Ctrl+C meant for this
// program can reach it; setting such a pending signal to "ignore" discards it before anything
// else runs. Tells `report` the errno when the program cannot be started.
[[noreturn]] void becomeChild(char* const* argv, int input, int errFd, int report, const sigset_t& mask) {
  setpgid(0, 0);
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_IGN;
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
  action.sa_handler = SIG_DFL;
  for (int sig : kResetSignals) sigaction(sig, &action, nullptr);
  if (input < 0) input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (input >= 0 && giveFd(input, 0) && giveFd(errFd, 2)) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(argv[0], argv, environ);
  }
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& args, bool withInput) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::FILE* err = std::tmpfile();
  if (!err) return false;
  errFd_ = fcntl(fileno(err), F_DUPFD_CLOEXEC, 0);
  std::fclose(err);
  if (errFd_ < 0) return false;
  int fds[2] = {-1, -1};
  if (withInput && pipe2(fds, O_CLOEXEC) != 0) return false;
  // Room for a few whole frames, so the show and the encoder take turns less often.
  if (withInput) fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  int report[2] = {-1, -1};
  if (pipe2(report, O_CLOEXEC) != 0) {
    for (int fd : fds)
      if (fd >= 0) close(fd);
    return false;
  }

  // The child goes into a process group of its own, set here as well as in the child so that it
  // holds whichever runs first. Stop signals meant for this program wait meanwhile and reach its
  // handlers once the child is on its own.
  sigset_t stops, mask;
  sigemptyset(&stops);
  for (int sig : kStopSignals) sigaddset(&stops, sig);
  pthread_sigmask(SIG_BLOCK, &stops, &mask);
  const pid_t pid = fork();
  if (pid == 0) becomeChild(argv.data(), withInput ? fds[0] : -1, errFd_, report[1], mask);
  if (pid > 0) setpgid(pid, pid);
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);

  close(report[1]);
  // Nothing to read once the program runs (the pipe closes on exec); the errno when it could not.
  int childError = 0;
  ssize_t n = 0;
  do n = read(report[0], &childError, sizeof childError);
  while (n < 0 && errno == EINTR);
  close(report[0]);
  const bool started = pid > 0 && n == 0;
  if (withInput) {
    close(fds[0]);
    if (started) input_ = fds[1];
    else close(fds[1]);
  }
  if (pid > 0 && !started) waitpid(pid, nullptr, 0);
  if (!started) return false;
  pid_ = pid;
  return true;
}

void ChildProcess::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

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
  while ((n = pread(errFd_, buffer, sizeof buffer, at)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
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
