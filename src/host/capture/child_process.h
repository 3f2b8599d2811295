#pragma once
// Helper programs (the video encoder) run as children in a process group of their own, so a
// Ctrl+C in the terminal reaches this program only and it decides how the child ends. The
// system's form is child_process.cpp (POSIX) or windows/child_process.cpp; how an end reads in
// words (child_exit.cpp) is shared.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/capture/helper_limits.h"
#include "host/capture/helper_wait.h"
#include "host/capture/life_watch.h"

namespace host {

// How a child ended.
struct ChildExit {
  enum How { Exited, Signalled, EndedOnStop, EndedHung, NotRunning } how = NotRunning;
  int status = -1;  // Exited: its exit status; Signalled: the signal (Windows: the exception's code)
  bool ok() const { return how == Exited && status == 0; }
};

class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts args[0] (a path). With `withInput` its standard input is a pipe (writeInput), with
  // `withOutput` its standard output one this program reads (outputFd(), blocking); its standard
  // error goes to an unnamed temporary file (errors()). False when it cannot start.
  // `env`: "NAME=value" entries that it gets in its environment beside (or instead of) ours.
  // With `withSecondInput` its file descriptor 3 is a second input pipe (writeSecondInput).
  bool start(const std::vector<std::string>& args, bool withInput, bool withOutput = false,
             const std::vector<std::string>& env = {}, bool withSecondInput = false);
  // Reads what the child wrote to its standard output, waiting for some: the bytes read (at most
  // `size`), 0 at its end, -1 when it cannot be read.
  long readOutput(std::uint8_t* buffer, std::size_t size);
  // How messages name it: its program's name (from start on), and its part in a recording.
  void setRole(const std::string& role) { role_ = role; }
  std::string name() const { return role_.empty() ? program_ : program_ + " (" + role_ + ")"; }
  // Writes all of `data` to the child's standard input. Gives up when the child takes none of it
  // and shows no sign of life for `limits.quiet` (Hung), or once a stop request came and it took
  // nothing for `limits.grace` or a second request came (Stopped); Closed when it went away.
  // With `byReference` the pages of `data` are handed to the pipe as they are (vmsplice), which
  // spares the kernel a copy and a page for every 4 KiB: the caller keeps `data` unchanged until
  // a later write of more than twice inputCapacity() has gone in (the pipe then holds none of it).
  InputWrite writeInput(const std::uint8_t* data, std::size_t size, StopCount stops, const HelperLimits& limits,
                        bool byReference = false);
  std::size_t inputCapacity() const { return inputCapacity_; }  // bytes the input pipe holds
  // The same to the second input, by copy.
  InputWrite writeSecondInput(const std::uint8_t* data, std::size_t size, StopCount stops, const HelperLimits& limits);
  void closeSecondInput();
  void closeInput();  // both inputs, the second first
  // Waits for the end, and ends the child when it does not come: on a stop request, or after
  // `limits.quiet` without a sign of life. Ending it is asking its process group with SIGINT,
  // which lets an encoder close its file properly, then SIGKILL after `limits.grace` (or at a
  // second stop request).
  ChildExit wait(StopCount stops, const HelperLimits& limits);
  bool running() const { return pid_ > 0; }
  // What the child wrote to its standard error, last lines first cut to `limit` characters.
  std::string errors(std::size_t limit = 2000) const;

 private:
  InputWrite writeTo(int fd, const std::uint8_t* data, std::size_t size, StopCount stops, const HelperLimits& limits,
                     bool byReference);

  std::string program_ = "the helper", role_;
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::size_t inputCapacity_ = 0;
  int secondInput_ = -1;
  int errFd_ = -1;
  // What the system's form keeps besides (Windows: the process, its job and the pipes' handles).
  struct SystemParts;
  std::unique_ptr<SystemParts> system_;
  // Its start and its last progress in any wait for it: a stop's grace for it runs from the
  // latest of these and the stop.
  SharedMoment progress_;
};

// What the helper did since the last look, told to the rule: what it wrote is progress (a stop
// waits for that only), the rest a sign of life.
void lookForLife(LifeWatch& life, WaitRule& rule);
// Tells the user that the program waits for the helper `name`, which has `done` nothing for the
// quiet time ("taken" while it is given input, "written" while the program waits for its end).
void sayWaitingFor(const std::string& name, const HelperLimits& limits, const char* done);
// How the system ended a child that did not exit (`status` as in ChildExit::Signalled), in words:
// "Killed", "exception 0xc0000005".
std::string endingName(int status);
// How a helper ended that ended by itself, in words: "exit status 3", "Killed".
std::string exitText(const ChildExit& exit);
// Why a helper's step failed, in words: `what` names the step ("the encoder").
std::string stepFailure(const std::string& what, const ChildExit& exit);

// The program `name` on PATH ("name.exe" on Windows), or an empty string.
std::string findOnPath(const char* name);
// The bytes a pipe of ours can hold (the system may refuse the megabyte that helpers' inputs ask).
std::size_t pipeCapacityOnOffer();
// No process has the id `pid` (the program that made a folder named after it has ended).
bool processGone(long pid);

}  // namespace host
