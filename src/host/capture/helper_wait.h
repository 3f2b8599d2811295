#pragma once
// The one rule every wait for a helper follows (the frames' room, a pipe's room, a helper's end):
// a second stop request gives up at once; after a stop request (one that came before the wait
// began too), the grace time without progress gives up, whatever signs of life the helper shows;
// without one, the quiet time without a sign of life does. No platform types here.
#include <chrono>

#include "host/capture/helper_limits.h"

namespace host {

class WaitRule {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = Clock::time_point (*)();

  enum class Verdict { Wait, Stopped, Hung };

  // Stop requests count from those that came before the wait began, or from limits.stopsBefore
  // (the first of them counts at once). Any before that start the grace at the wait's start: the
  // helper may go on only while it makes progress. `now` is the clock (tests give one of their own).
  WaitRule(StopCount stops, const HelperLimits& limits, Now now = Clock::now);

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
  void startGrace(Clock::time_point at);

  StopCount stops_;
  HelperLimits limits_;
  Now now_;
  int seenAtStart_;
  Clock::time_point stoppedAt_{}, lastLife_, lastProgress_;
  bool stopping_ = false, askedInWait_ = false, told_ = false;
};

}  // namespace host
