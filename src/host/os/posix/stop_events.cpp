// SIGINT (Ctrl+C), SIGTERM and SIGHUP (the terminal closed) are the stop events.
#include "host/os/stop_events.h"

#include <csignal>
#include <initializer_list>

namespace host::os {
namespace {

bool (*stopArrived)() = nullptr;

extern "C" void onStopSignal(int sig) {
  if (stopArrived && stopArrived()) {
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

void (*stopCounted)() = nullptr;

extern "C" void onCountedSignal(int) {
  if (stopCounted) stopCounted();
}

}  // namespace

void countStopEvents(void (*counted)()) {
  stopCounted = counted;
  struct sigaction action {};
  action.sa_handler = onCountedSignal;  // no SA_RESTART: a wait for a helper ends at once
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

void installStopEvents(bool (*arrived)()) {
  stopArrived = arrived;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  action.sa_flags = SA_RESTART;  // reads of the console carry on; the request waits for a poll
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace host::os
