#include "host/capture/child_process.h"

#include "host/capture/helper_wait.h"
#include "host/capture/life_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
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
  if (output_ >= 0) close(output_);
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

// The child between vfork and exec, on the parent's memory: system calls only, and nothing of
// the parent's changed but this function's own variables. Every signal is blocked on entry, and
// none of this program's handlers may run here, so each is reset first. Until setpgid the child
// is still in our process group, so a Ctrl+C meant for this program can reach it; setting such a
// pending signal to "ignore" discards it before anything else runs. Tells `report` the errno
// when the program cannot be started.
[[noreturn]] void becomeChild(char* const* argv, char* const* envp, int input, int output, int errFd, int second,
                              int report, const sigset_t& mask) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      action.sa_handler = SIG_DFL;
      sigaction(sig, &action, nullptr);
    }
  }
  setpgid(0, 0);
  action.sa_handler = SIG_IGN;
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
  action.sa_handler = SIG_DFL;
  for (int sig : kResetSignals) sigaction(sig, &action, nullptr);
  if (input < 0) input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The second input out of the way of the first three first (it may be any of them).
  const bool withSecond = second >= 0;
  if (withSecond) second = fcntl(second, F_DUPFD_CLOEXEC, 10);
  if (input >= 0 && giveFd(input, 0) && (output < 0 || giveFd(output, 1)) && giveFd(errFd, 2) &&
      (!withSecond || (second >= 0 && giveFd(second, 3)))) {
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    execve(argv[0], argv, envp);
  }
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& args, bool withInput, bool withOutput,
                         const std::vector<std::string>& env, bool withSecondInput) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry = *e;
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& mine) {
      const auto eq = mine.find('=');
      return entry.substr(0, entry.find('=')) == std::string_view(mine).substr(0, eq);
    });
    if (!replaced) envp.push_back(*e);
  }
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  std::FILE* err = std::tmpfile();
  if (!err) return false;
  errFd_ = fcntl(fileno(err), F_DUPFD_CLOEXEC, 0);
  std::fclose(err);
  if (errFd_ < 0) return false;
  int fds[2] = {-1, -1};
  if (withInput && pipe2(fds, O_CLOEXEC) != 0) return false;
  // Room for a few whole frames, so the show and the encoder take turns less often.
  if (withInput) fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  int outFds[2] = {-1, -1};
  int secondFds[2] = {-1, -1};
  int report[2] = {-1, -1};
  if ((withOutput && pipe2(outFds, O_CLOEXEC) != 0) || (withSecondInput && pipe2(secondFds, O_CLOEXEC) != 0) ||
      pipe2(report, O_CLOEXEC) != 0) {
    for (int fd : {fds[0], fds[1], outFds[0], outFds[1], secondFds[0], secondFds[1]})
      if (fd >= 0) close(fd);
    return false;
  }

  // The helpers run without transparent huge pages. x264 asks for them on its large buffers, and
  // each page it touches there is then 2 MiB made and zeroed: 15 encoders starting at 3840x2160
  // took 5.5 s of processor time each that way and 0.6 s without (measured on 10 frames), and no
  // frame was encoded slower. The setting is this process's and goes with every program it
  // starts; this program asks for no huge pages itself.
  static const bool noHugePages = prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
  (void)noHugePages;
  // The child goes into a process group of its own, set here as well as in the child so that it
  // holds whichever runs first. Signals meant for this program wait meanwhile and reach its
  // handlers once the child is on its own. vfork, not fork: this program's pages are neither
  // copied into the child's tables nor made copy-on-write, which with a large recording's buffers
  // and its threads writing them cost more than the encoders' own work.
  sigset_t all, mask;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &mask);
  const pid_t pid = vfork();
  if (pid == 0)
    becomeChild(argv.data(), envp.data(), withInput ? fds[0] : -1, outFds[1], errFd_, secondFds[0], report[1], mask);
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
  if (withOutput) {
    close(outFds[1]);
    if (started) fcntl(outFds[0], F_SETPIPE_SZ, 1 << 20);
    if (started) output_ = outFds[0];
    else close(outFds[0]);
  }
  if (withInput) {
    close(fds[0]);
    // Our end never blocks: writeInput waits for room itself, and gives up on a hung child.
    if (started && fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0) input_ = fds[1];
    else close(fds[1]);
    // A larger pipe wakes the reader less often (the system's limit may keep it as it is).
    if (input_ >= 0) fcntl(input_, F_SETPIPE_SZ, 1 << 20);
    const int capacity = input_ >= 0 ? fcntl(input_, F_GETPIPE_SZ) : -1;
    inputCapacity_ = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  }
  if (withSecondInput) {
    close(secondFds[0]);
    if (started && fcntl(secondFds[1], F_SETFL, O_NONBLOCK) == 0) secondInput_ = secondFds[1];
    else close(secondFds[1]);
    if (secondInput_ >= 0) fcntl(secondInput_, F_SETPIPE_SZ, 1 << 20);
  }
  if (pid > 0 && !started) waitpid(pid, nullptr, 0);
  if (!started) return false;
  pid_ = pid;
  return true;
}

void ChildProcess::closeSecondInput() {
  if (secondInput_ >= 0) close(secondInput_);
  secondInput_ = -1;
}

void ChildProcess::closeInput() {
  if (secondInput_ >= 0) close(secondInput_);
  if (input_ >= 0) close(input_);
  input_ = secondInput_ = -1;
}

InputWrite ChildProcess::writeInput(const std::uint8_t* data, std::size_t size, StopCount stops,
                                    const HelperLimits& limits, bool byReference) {
  return writeTo(input_, data, size, stops, limits, byReference);
}

InputWrite ChildProcess::writeSecondInput(const std::uint8_t* data, std::size_t size, StopCount stops,
                                          const HelperLimits& limits) {
  return writeTo(secondInput_, data, size, stops, limits, false);
}

InputWrite ChildProcess::writeTo(int fd, const std::uint8_t* data, std::size_t size, StopCount stops,
                                 const HelperLimits& limits, bool byReference) {
  if (fd < 0) return InputWrite::Closed;
  WaitRule rule(stops, limits);
  LifeWatch life(pid_);
  while (size > 0) {
    iovec piece{const_cast<std::uint8_t*>(data), size};
    ssize_t n = byReference ? vmsplice(fd, &piece, 1, SPLICE_F_NONBLOCK) : ::write(fd, data, size);
    if (n < 0 && byReference && (errno == EINVAL || errno == ENOSYS)) {  // not a pipe after all
      byReference = false;
      continue;
    }
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      rule.progressed();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return InputWrite::Closed;
    if (rule.worthALook() && life.sawLife()) rule.alive();
    switch (rule.check()) {
      case WaitRule::Verdict::Stopped: return InputWrite::Stopped;
      case WaitRule::Verdict::Hung: return InputWrite::Hung;
      case WaitRule::Verdict::Wait: break;
    }
    pollfd room{fd, POLLOUT, 0};
    poll(&room, 1, 50);
  }
  return InputWrite::Written;
}

ChildExit ChildProcess::wait(StopCount stops, const HelperLimits& limits) {
  ChildExit result;
  if (pid_ <= 0) return result;
  WaitRule rule(stops, limits);
  LifeWatch life(pid_);
  bool asked = false, killed = false;
  int status = 0;
  result.how = ChildExit::Exited;
  while (true) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (!asked && rule.worthALook() && life.sawLife()) rule.alive();
    const WaitRule::Verdict verdict = rule.check();
    // Asked to end with SIGINT to its group (an encoder then closes its file properly) at a stop
    // or when it hangs, and killed when the grace runs out after that (or at a second stop).
    if (!asked && (rule.stopAsked() || verdict == WaitRule::Verdict::Hung)) {
      result.how = rule.stopAsked() ? ChildExit::EndedOnStop : ChildExit::EndedHung;
      kill(-pid_, SIGINT);
      rule.askedToEnd();
      asked = true;
    } else if (asked && !killed && verdict == WaitRule::Verdict::Stopped) {
      kill(-pid_, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Whatever the child left running in its group goes with it when it had to be ended.
  if (result.how != ChildExit::Exited) kill(-pid_, SIGKILL);
  pid_ = -1;
  if (result.how == ChildExit::Exited) {
    if (WIFEXITED(status)) {
      result.status = WEXITSTATUS(status);
    } else {
      result.how = ChildExit::Signalled;
      result.status = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
  }
  return result;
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

namespace {

std::string signalText(int sig) {
  const char* name = sig > 0 ? strsignal(sig) : nullptr;
  return name ? name : "signal " + std::to_string(sig);
}

}  // namespace

std::string exitText(const ChildExit& exit) {
  if (exit.how == ChildExit::Exited) return "exit status " + std::to_string(exit.status);
  if (exit.how == ChildExit::Signalled) return signalText(exit.status);
  return "it had to be ended";
}

std::string stepFailure(const std::string& what, const ChildExit& exit) {
  switch (exit.how) {
    case ChildExit::Exited: return what + " failed (" + exitText(exit) + ")";
    case ChildExit::Signalled: return what + " was killed (" + exitText(exit) + ")";
    case ChildExit::EndedOnStop: return "stopped while " + what + " was running";
    case ChildExit::EndedHung: return what + " stopped responding";
    case ChildExit::NotRunning: break;
  }
  return what + " did not start";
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
