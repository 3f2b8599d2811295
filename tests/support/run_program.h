#pragma once
// Runs a program of the build as a child process and collects what it printed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

struct ProgramResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out;
  std::string err;
};

inline std::string slurp(int fd) {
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

  const std::string outPath = "/tmp/demo-test-out-" + std::to_string(getpid()) + "-" + std::to_string(rand());
  const std::string errPath = outPath + ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string oldDir;
  if (!dir.empty()) {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) oldDir = cwd;
    if (chdir(dir.c_str()) != 0) return {};
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (!oldDir.empty() && chdir(oldDir.c_str()) != 0) return {};
  ProgramResult result;
  if (rc != 0) return result;
  int status = 0;
  waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  int fd = open(outPath.c_str(), O_RDONLY);
  if (fd >= 0) result.out = slurp(fd), close(fd);
  fd = open(errPath.c_str(), O_RDONLY);
  if (fd >= 0) result.err = slurp(fd), close(fd);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return result;
}

}  // namespace testing_support
