/*
 * Times a wait for a helper: the waiting code reports signs of life and progress to a WaitRule and
 * asks check() between them whether to go on. Each WaitRule keeps its own moments in plain fields,
 * while SharedMoment holds one atomically, so waits on several threads can share a stop's start
 * and a helper's progress.
 */
#include "host/capture/helper_wait.h"

#include <algorithm>

namespace host {

void SharedMoment::latest(Clock::time_point at) {
  const Clock::rep mine = at.time_since_epoch().count();
  Clock::rep was = at_.load();
  // A failed exchange reloads `was`, so the comparison is made again and a later moment from
  // another thread is never overwritten.
  while ((was == kNone || mine > was) && !at_.compare_exchange_weak(was, mine)) {
  }
}

void SharedMoment::earliest(Clock::time_point at) {
  const Clock::rep mine = at.time_since_epoch().count();
  Clock::rep was = at_.load();
  while ((was == kNone || mine < was) && !at_.compare_exchange_weak(was, mine)) {
  }
}

void StopGrace::stopSeen(Clock::time_point at) { began_.earliest(arrival_ ? std::min(at, arrival_()) : at); }

WaitRule::WaitRule(StopCount stops, const HelperLimits& limits, Now now, SharedMoment* helper)
    : stops_(stops), limits_(limits), now_(now), helper_(helper), seenAtStart_(limits.stopsBefore >= 0 ? limits.stopsBefore : stops ? stops() : 0), lastLife_(now()),
      lastProgress_(lastLife_) {
  if (seenAtStart_ > 0) startGrace(lastLife_, true);
}

void WaitRule::progressed() {
  alive();
  lastProgress_ = progressedAt_ = lastLife_;
  if (helper_) helper_->latest(lastLife_);
  if (stopping()) stoppedAt_ = lastLife_;
}

bool WaitRule::longWithoutProgress() {
  if (told_ || now_() - lastProgress_ < limits_.quiet) return false;
  return told_ = true;
}

void WaitRule::startGrace(Clock::time_point at, bool byStop) {
  stopping_ = true;
  stoppedAt_ = at;
  if (!byStop) return;
  byStop_ = true;
  if (limits_.shared) limits_.shared->stopSeen(at);
}

WaitRule::Clock::time_point WaitRule::graceFrom() const {
  // Without a shared moment, stoppedAt_ is the stop's or the wait's last progress since.
  if (!byStop_ || !limits_.shared) return stoppedAt_;
  // With a grace of 2000 ms, a stop at 10.0 s and progress at 11.5 s, the wait gives up at 13.5 s.
  Clock::time_point from = std::max(limits_.shared->began(), progressedAt_);
  if (helper_ && helper_->known()) from = std::max(from, helper_->get());
  return from;
}

void WaitRule::alive() { lastLife_ = now_(); }

void WaitRule::askedToEnd() {
  // A grace already running keeps its start, so asking does not lengthen it.
  if (!stopping()) startGrace(now_(), false);
}

WaitRule::Verdict WaitRule::check() {
  const auto now = now_();
  const int asked = stops_ ? stops_() - seenAtStart_ : 0;
  if (asked > 0 && !askedInWait_) {
    askedInWait_ = true;
    startGrace(now, true);
  }
  // Tested before the quiet time, so a wait past both limits ends as Stopped.
  if (asked > 1 || (stopping() && now - graceFrom() >= limits_.grace)) return Verdict::Stopped;
  if (now - lastLife_ >= limits_.quiet) return Verdict::Hung;
  return Verdict::Wait;
}

HelperLimits limitsAfter(InputWrite why, HelperLimits limits) {
  // With zero quiet time, check() never returns Wait.
  if (why == InputWrite::Hung || why == InputWrite::Stopped) limits.quiet = std::chrono::milliseconds(0);
  if (why == InputWrite::Stopped) limits.grace = std::chrono::milliseconds(0);
  return limits;
}

bool WaitRule::worthALook() const {
  return now_() - lastLife_ >= std::min(limits_.quiet, std::chrono::milliseconds(200));
}

}  // namespace host
