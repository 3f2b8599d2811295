#pragma once
// The one rule every wait for a helper follows (the frames' room, a pipe's room, a helper's end):
// a second stop request gives up at once; after a stop request (one that came before the wait
// began too), the grace time without progress gives up, whatever signs of life the helper shows;
// without one, the quiet time without a sign of life does. No platform types here.
#include <atomic>
#include <chrono>
#include <cstdint>

#include "host/capture/helper_limits.h"

namespace host {

// A moment on the steady clock that several threads keep: the latest or the earliest of those
// told.
class SharedMoment {
 public:
  using Clock = std::chrono::steady_clock;
  void latest(Clock::time_point at);
  void earliest(Clock::time_point at);
  bool known() const { return at_.load() != kNone; }
  Clock::time_point get() const { return Clock::time_point(Clock::duration(at_.load())); }

 private:
  static constexpr Clock::rep kNone = INT64_MIN;
  std::atomic<Clock::rep> at_{kNone};
};

// When a stop's grace began, one moment for every wait that follows the stop, whichever helper
// each waits for: the moment the first stop request arrived. So the grace is not started again
// by each wait (by the finish's, after the show's; by the joiner's, after an encoder's): a stop
// costs one grace time in all, where only a helper's own progress (or its start, for one started
// after the stop) moves its grace on. From any thread.
class StopGrace {
 public:
  using Clock = std::chrono::steady_clock;
  // `arrival`: when the first stop request arrived, where that is known (a time after the moment
  // a wait saw it, or nullptr: the moment the first wait saw one counts).
  explicit StopGrace(StopMoment arrival = nullptr) : arrival_(arrival) {}
  // A wait saw a stop request at `at`.
  void stopSeen(Clock::time_point at);
  // When the grace began (once a stop was seen).
  Clock::time_point began() const { return began_.get(); }

 private:
  StopMoment arrival_;
  SharedMoment began_;
};

class WaitRule {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  enum class Verdict { Wait, Stopped, Hung };

  // Stop requests count from those that came before the wait began, or from limits.stopsBefore
  // (the first of them counts at once). Any before that start the grace at once: the helper may go
  // on only while it makes progress. With limits.shared the grace of a stop runs from the moment
  // it began there (perhaps in a wait before this one), else from when this wait saw the stop;
  // `helper` (the helper's progress over all the waits for it, and its start) moves it on too.
  // `now` is the clock (tests give one of their own).
  WaitRule(StopCount stops, const HelperLimits& limits, Now now = Clock::now, SharedMoment* helper = nullptr);

  // Something the stop waits for moved (bytes taken or written, a chunk joined): the grace
  // starts again. It is also a sign of life.
  void progressed();
  // A sign of life only (processor time used, a frame read): the quiet time starts again.
  void alive();
  // The caller asked the helper to end (it hung): from now on the grace runs as after a stop.
  void askedToEnd();

  // Whether the wait goes on. Reads the stop requests.
  Verdict check();
  // A stop request has come since the wait began.
  bool stopAsked() const { return askedInWait_; }
  // The grace runs: a stop request came (before the wait or in it) or the helper was asked to end.
  bool stopping() const { return stopping_; }
  // The helper has shown no sign of life for a while (a fifth of a second, or the quiet time when
  // shorter): worth looking for one.
  bool worthALook() const;
  // True once, when nothing moved for the quiet time although the helper shows life (it works but
  // takes nothing): the moment to tell the user what the program waits for.
  bool longWithoutProgress();
  const HelperLimits& limits() const { return limits_; }

 private:
  void startGrace(Clock::time_point at, bool byStop);
  Clock::time_point graceFrom() const;

  StopCount stops_;
  HelperLimits limits_;
  Now now_;
  SharedMoment* helper_;
  int seenAtStart_;
  Clock::time_point stoppedAt_{}, lastLife_, lastProgress_, progressedAt_ = Clock::time_point::min();
  bool stopping_ = false, byStop_ = false, askedInWait_ = false, told_ = false;
};

}  // namespace host
