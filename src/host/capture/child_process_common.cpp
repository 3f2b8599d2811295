// What the helpers' forms share on every system: how a wait tells its rule what the helper did,
// and how waits and ends read in words.
#include "host/capture/child_process.h"

#include "host/capture/progress.h"

namespace host {

InputWrite ChildProcess::writeInput(const std::uint8_t* data, std::size_t size, StopCount stops,
                                    const HelperLimits& limits, bool byReference) {
  return writeTo(input_, data, size, stops, limits, byReference);
}

InputWrite ChildProcess::writeSecondInput(const std::uint8_t* data, std::size_t size, StopCount stops,
                                          const HelperLimits& limits) {
  // Copied, never handed over by reference: inputCapacity() measures the first pipe only, so a
  // caller could not tell when this one had let go of `data`.
  return writeTo(secondInput_, data, size, stops, limits, false);
}

void lookForLife(LifeWatch& life, WaitRule& rule) {
  // While stopping, every call looks even when the rule sees no need yet, so that fresh output is
  // counted before the grace is judged.
  if (!rule.worthALook() && !rule.stopping()) return;
  const LifeWatch::Look seen = life.look();
  if (seen.wrote) rule.progressed();
  else if (seen.life) rule.alive();
}

void sayWaitingFor(const std::string& name, const HelperLimits& limits, const char* done) {
  // Whole seconds, rounded down: a quiet time of 2500 ms reads as "2 s", one under 1000 ms as "0
  // s".
  sayBesideProgress("afterglow: waiting for " + name + ", which has " + done + " nothing for " +
                    std::to_string(limits.quiet.count() / 1000) + " s; Ctrl+C stops");
}

std::string exitText(const ChildExit& exit) {
  if (exit.how == ChildExit::Exited) return "exit status " + std::to_string(exit.status);
  if (exit.how == ChildExit::Signalled) return endingName(exit.status);
  // EndedOnStop, EndedHung and NotRunning all read the same here; stepFailure words those three
  // itself and calls this for the other two only.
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

}  // namespace host
