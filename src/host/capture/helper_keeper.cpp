#include "host/capture/helper_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

namespace host {
namespace {

// The watcher: a shell reading "+ GROUP" and "- GROUP" lines; at the end of its input it kills
// the groups listed. In a process group of its own, so the terminal's Ctrl+C does not reach it.
constexpr const char* kWatcher =
    "groups=' '\n"
    "while read -r op g; do\n"
    "  case $op in\n"
    "    +) groups=\"$groups$g \" ;;\n"
    "    -) case $groups in *\" $g \"*) groups=\"${groups%% $g *} ${groups#* $g }\" ;; esac ;;\n"
    "  esac\n"
    "done\n"
    "for g in $groups; do kill -9 \"-$g\" 2>/dev/null; done\n";

std::mutex lock;
int watcherInput = -1;  // -2: the watcher cannot start

bool startWatcher() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char sh[] = "/bin/sh", c[] = "-c";
  std::string script = kWatcher;
  char* argv[] = {sh, c, script.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, sh, &actions, &attr, argv, envp) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (!started) {
    close(fds[1]);
    return false;
  }
  watcherInput = fds[1];
  return true;
}

void tell(char op, int group) {
  std::lock_guard<std::mutex> hold(lock);
  if (watcherInput < 0) return;
  char line[32];
  const int n = std::snprintf(line, sizeof line, "%c %d\n", op, group);
  // A line is far shorter than what a pipe takes at once. A watcher that is gone is not asked again.
  ssize_t written;
  while ((written = write(watcherInput, line, static_cast<std::size_t>(n))) < 0 && errno == EINTR) {
  }
  if (written < 0) {
    close(watcherInput);
    watcherInput = -2;
  }
}

}  // namespace

void watchHelpers() {
  std::lock_guard<std::mutex> hold(lock);
  if (watcherInput == -1 && !startWatcher()) watcherInput = -2;
}

void keepWithProgram(int group) { tell('+', group); }
void releaseFromProgram(int group) { tell('-', group); }

}  // namespace host
