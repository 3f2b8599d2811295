#include "host/capture/child_process.h"

#include "host/capture/helper_keeper.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <initializer_list>
#include <string_view>
#include <thread>

extern char** environ;

namespace host {

struct ChildProcess::SystemParts {};  // the descriptors above are all there is here

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
  closeInput();
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    releaseFromProgram(pid_);
  }
  if (errFd_ >= 0) close(errFd_);
  if (output_ >= 0) close(output_);
}

namespace {

// The signals this program catches or ignores, which a child gets back at their defaults.
constexpr int kResetSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Closes the descriptors that are open (>= 0).
void closeAll(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

}  // namespace

bool ChildProcess::start(const std::vector<std::string>& args, bool withInput, bool withOutput,
                         const std::vector<std::string>& env, bool withSecondInput) {
  if (args.empty()) return false;
  program_ = args[0].substr(args[0].rfind('/') + 1);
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
  int fds[2] = {-1, -1}, outFds[2] = {-1, -1}, secondFds[2] = {-1, -1};
  if ((withInput && pipe2(fds, O_CLOEXEC) != 0) || (withOutput && pipe2(outFds, O_CLOEXEC) != 0) ||
      (withSecondInput && pipe2(secondFds, O_CLOEXEC) != 0)) {
    closeAll({fds[0], fds[1], outFds[0], outFds[1], secondFds[0], secondFds[1]});
    return false;
  }
  // Room for a few whole frames, so the show and the encoder take turns less often.
  if (withInput) fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);

  // The helpers run without transparent huge pages. x264 asks for them on its large buffers, and
  // each page it touches there is then 2 MiB made and zeroed: 15 encoders starting at 3840x2160
  // took 5.5 s of processor time each that way and 0.6 s without (measured on 10 frames), and no
  // frame was encoded slower. The setting is this process's and goes with every program it
  // starts; this program asks for no huge pages itself.
  static const bool noHugePages = prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
  (void)noHugePages;
  // Its descriptors: the pipes as 0, 1 and 3 (0 and 1 first: 3 may be one of their pipes' ends),
  // the errors' file as 2; every other one of ours closes on exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (withInput) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (withOutput) posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errFd_, 2);
  if (withSecondInput) posix_spawn_file_actions_adddup2(&actions, secondFds[0], 3);
  // A process group of its own, so that a Ctrl+C in the terminal reaches this program only and it
  // decides how the helper ends; no signal blocked and the ones this program catches or ignores
  // at their defaults. glibc's posix_spawn shares this program's memory until the exec (no copy
  // of its page tables, no copy-on-write faults on a large recording's buffers, as vfork).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : kResetSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  watchHelpers();
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (started) keepWithProgram(pid);

  closeAll({fds[0], outFds[1], secondFds[0]});
  if (withOutput) {
    if (started) fcntl(outFds[0], F_SETPIPE_SZ, 1 << 20);
    if (started) output_ = outFds[0];
    else close(outFds[0]);
  }
  if (withInput) {
    // Our end never blocks: writeInput waits for room itself, and gives up on a hung child.
    if (started && fcntl(fds[1], F_SETFL, O_NONBLOCK) == 0) input_ = fds[1];
    else close(fds[1]);
    // A larger pipe wakes the reader less often (the system's limit may keep it as it is).
    if (input_ >= 0) fcntl(input_, F_SETPIPE_SZ, 1 << 20);
    const int capacity = input_ >= 0 ? fcntl(input_, F_GETPIPE_SZ) : -1;
    inputCapacity_ = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  }
  if (withSecondInput) {
    if (started && fcntl(secondFds[1], F_SETFL, O_NONBLOCK) == 0) secondInput_ = secondFds[1];
    else close(secondFds[1]);
    if (secondInput_ >= 0) fcntl(secondInput_, F_SETPIPE_SZ, 1 << 20);
  }
  if (!started) return false;
  pid_ = pid;
  progress_.latest(std::chrono::steady_clock::now());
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

InputWrite ChildProcess::writeTo(int fd, const std::uint8_t* data, std::size_t size, StopCount stops,
                                 const HelperLimits& limits, bool byReference) {
  if (fd < 0) return InputWrite::Closed;
  WaitRule rule(stops, limits, WaitRule::Clock::now, &progress_);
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
    lookForLife(life, rule);
    switch (rule.check()) {
      case WaitRule::Verdict::Stopped: return InputWrite::Stopped;
      case WaitRule::Verdict::Hung: return InputWrite::Hung;
      case WaitRule::Verdict::Wait: break;
    }
    // Alive but taking nothing: the user is told what the program waits for.
    if (rule.longWithoutProgress()) sayWaitingFor(name(), limits, "taken");
    pollfd room{fd, POLLOUT, 0};
    poll(&room, 1, 50);
  }
  return InputWrite::Written;
}

ChildExit ChildProcess::wait(StopCount stops, const HelperLimits& limits) {
  ChildExit result;
  if (pid_ <= 0) return result;
  WaitRule rule(stops, limits, WaitRule::Clock::now, &progress_);
  LifeWatch life(pid_);
  bool asked = false, killed = false;
  int status = 0;
  result.how = ChildExit::Exited;
  while (true) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (!asked) lookForLife(life, rule);
    const WaitRule::Verdict verdict = rule.check();
    // Alive, working, but writing nothing (a spin once its input closed): the user is told.
    if (!asked && verdict == WaitRule::Verdict::Wait && rule.longWithoutProgress()) sayWaitingFor(name(), limits, "written");
    // Asked to end with SIGINT to its group (an encoder then closes its file properly) at a stop
    // or when it hangs, and killed when the grace runs out after that (or at a second stop). After
    // a stop that came before the wait, it may finish while it writes; once the grace ran out
    // without, the grace is over for the asking too.
    if (!asked && (rule.stopAsked() || verdict != WaitRule::Verdict::Wait)) {
      result.how = rule.stopping() ? ChildExit::EndedOnStop : ChildExit::EndedHung;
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
  releaseFromProgram(pid_);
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

std::string endingName(int sig) {
  const char* name = sig > 0 ? strsignal(sig) : nullptr;
  return name ? name : "signal " + std::to_string(sig);
}

long ChildProcess::readOutput(std::uint8_t* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = ::read(output_, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

std::size_t pipeCapacityOnOffer() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  const int capacity = fcntl(fds[1], F_GETPIPE_SZ);
  close(fds[0]);
  close(fds[1]);
  return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

bool processGone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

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
