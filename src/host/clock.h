#pragma once
// The machine's clock, one for the whole process. Real time follows the host's steady clock and
// runs by itself; virtual time moves only when its owner advances it, and each advance then runs
// the listeners (the sound kit's timer and replayer) on the caller's thread, so a run in virtual
// time is deterministic. Which of the two a run gets is decided once, by startHost (host.h); a
// platform without threads supplies its own virtual clock (installClock).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace host {

using Nanos = std::int64_t;  // nanoseconds since the clock started
constexpr Nanos kSecond = 1'000'000'000;

// The steady clock with the time the process did not run taken out, as an audio device counts
// it: a device plays nothing while the process is stopped (Ctrl+Z, SIGSTOP, a frozen machine)
// and goes on from where it was, so every clock that stands in for one does the same. While the
// process runs, its threads read the time at least every 20 ms (the kit's poll, the show's
// refreshes and polls, the clocks' own sleeps), so a gap between two readings longer than
// kLongestGap means nothing ran: the whole gap is taken out. A stop of 1 s across a sync then
// delivers that sync and the ones after it 1 s later on the wall clock, one by one, at the show
// times they always had. Readings never go backwards; any thread may read.
class StallFreeTime {
 public:
  static constexpr Nanos kLongestGap = kSecond / 10;
  explicit StallFreeTime(Nanos (*source)() = steadyNanos) : source_(source), lastSeen_(source()) {}
  Nanos read();
  static Nanos steadyNanos();  // the steady clock, from its own epoch

 private:
  std::mutex mutex_;
  Nanos (*const source_)();
  Nanos lastSeen_;   // the latest reading of the source
  Nanos stalled_ = 0;  // the gaps taken out so far
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Nanos now() const = 0;
  // A clock that runs by itself waits until `t` and returns false. A clock moved by its owner
  // moves to `t` (never backwards) and returns true when it moved: the listeners then run.
  virtual bool advanceTo(Nanos t) = 0;
  // True for virtual time: whatever falls due is done by the listeners of advanceTo, on the
  // caller's thread; nothing may wait for the clock on a thread of its own.
  virtual bool movedByOwner() const = 0;
  // A reading of the time the clock runs on by itself (its stall-free steady time), to say later
  // when something happened: release(at) starts a standing clock from such a reading. 0 for
  // virtual time.
  virtual Nanos stamp() const { return 0; }
  // A clock that stands (see makeSeekingClock) runs from stamp `at` on, as if started then: never
  // from before it began to stand nor from after now, and a clock already running from an
  // earlier stamp keeps that one.
  virtual void release(Nanos at) { (void)at; }
};

std::unique_ptr<Clock> makeRealClock();     // the steady clock without stalls (StallFreeTime), from 0 now
std::unique_ptr<Clock> makeVirtualClock();  // at 0 until advanced
// Virtual from 0 up to `switchAt`, then real time going on from there (a run that starts later
// in the show). The advance that reaches `switchAt` is the last one its listeners see; after it
// movedByOwner() is false, and the clock stands at `switchAt` until released (the sound kit
// releases it from the stamp its device noted when it took the first frames, so a late wake-up
// of the kit's thread does not put the show behind its sound), a quarter of a second at most.
std::unique_ptr<Clock> makeSeekingClock(Nanos switchAt);
// The machine's clock: a stamp now (Clock::stamp; any thread), a release from stamp `at`, a
// release now.
Nanos clockStamp();
void releaseClock(Nanos at);
void releaseClock();

// The viewer's pause (the PC's Pause key in the window): while it is set every clock that runs by
// itself stands, as across a stall, and goes on from where it stood; the sound device plays
// silence meanwhile and goes on from the same frame. Any thread, and a signal handler, may set it.
void setPaused(bool paused);
bool paused();

// Makes the given clock the machine's, from 0. Before anything reads the clock; the advance
// listeners stay registered across a change.
void installClock(std::unique_ptr<Clock> clock);
const Clock& clock();

// The machine's clock (real time until one is installed).
Nanos now();
// Real time: sleeps until `t`. Virtual time: moves the clock to `t` (never backwards) and calls
// every listener with the new time, in the order they were added.
void advanceTo(Nanos t);

// Listeners of a virtual clock. The sound kit adds one to run what falls due up to the new time.
using AdvanceListener = std::function<void(Nanos newTime)>;
int addAdvanceListener(AdvanceListener listener);
void removeAdvanceListener(int id);

}  // namespace host
