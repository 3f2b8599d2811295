#pragma once
// Runs a program of the build as a child process and collects what it printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

// A file with no name, in the temporary directory: nothing is left behind, whatever happens.
inline int unnamedFile() {
  std::string pattern = (std::filesystem::temp_directory_path() / "demo-out-XXXXXX").string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) unlink(pattern.c_str());
  return fd;
}

// Everything in the file from its start.
inline std::string slurp(int fd) {
  lseek(fd, 0, SEEK_SET);
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

// `env` entries ("NAME=value") are added to the environment; stdin is /dev/null.
inline ProgramResult runProgram(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                                const std::string& dir = "") {
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
  for (const auto& e : env) envStrings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = args;
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  ProgramResult result;
  std::string oldDir;
  if (!dir.empty()) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd) || chdir(dir.c_str()) != 0) return result;
    oldDir = cwd;
  }
  const int outFd = unnamedFile(), errFd = unnamedFile();
  pid_t pid = -1;
  int rc = -1;
  if (outFd >= 0 && errFd >= 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
  }
  const bool back = oldDir.empty() || chdir(oldDir.c_str()) == 0;
  if (rc == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(outFd);
    result.err = slurp(errFd);
  }
  if (outFd >= 0) close(outFd);
  if (errFd >= 0) close(errFd);
  return back ? result : ProgramResult{};
}

}  // namespace testing_support
