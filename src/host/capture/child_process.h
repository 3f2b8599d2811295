#pragma once
// Helper programs (the video encoder) run as children in a process group of their own, so a
// Ctrl+C in the terminal reaches this program only and it decides how the child ends.
#include <string>
#include <vector>

namespace host {

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (a path). With `withInput` its standard input is a pipe (input()); its
  // standard error goes to an unnamed temporary file (errors()). False when it cannot start.
  bool start(const std::vector<std::string>& args, bool withInput);
  int input() const { return input_; }
  void closeInput();
  // Waits for the end. While waiting, each signal that interrupts the wait (see
  // interruptRequests) asks the child to stop: first SIGINT, which lets an encoder close its file
  // properly, then SIGKILL. The exit status, or -1 when the child did not exit by itself.
  int wait(int (*interruptRequests)() = nullptr);
  bool running() const { return pid_ > 0; }
  // What the child wrote to its standard error, last lines first cut to `limit` characters.
  std::string errors(std::size_t limit = 2000) const;

 private:
  int pid_ = -1;
  int input_ = -1;
  int errFd_ = -1;
};

// The program `name` on PATH, or an empty string.
std::string findOnPath(const char* name);

}  // namespace host
