#include "host/capture/helper_wait.h"

#include <algorithm>

namespace host {

WaitRule::WaitRule(StopCount stops, const HelperLimits& limits, Now now)
    : stops_(stops), limits_(limits), now_(now), seenAtStart_(limits.stopsBefore >= 0 ? limits.stopsBefore : stops ? stops() : 0), lastLife_(now()),
      lastProgress_(lastLife_) {
  if (seenAtStart_ > 0) startGrace(lastLife_);
}

void WaitRule::progressed() {
  alive();
  lastProgress_ = lastLife_;
  if (stopping()) stoppedAt_ = lastLife_;
}

bool WaitRule::longWithoutProgress() {
  if (told_ || now_() - lastProgress_ < limits_.quiet) return false;
  return told_ = true;
}

void WaitRule::startGrace(Clock::time_point at) {
  stopping_ = true;
  stoppedAt_ = at;
}

void WaitRule::alive() { lastLife_ = now_(); }

void WaitRule::askedToEnd() {
  if (!stopping()) startGrace(now_());
}

WaitRule::Verdict WaitRule::check() {
  const auto now = now_();
  const int asked = stops_ ? stops_() - seenAtStart_ : 0;
  if (asked > 0 && !askedInWait_) {
    askedInWait_ = true;
    startGrace(now);
  }
  if (asked > 1 || (stopping() && now - stoppedAt_ >= limits_.grace)) return Verdict::Stopped;
  if (now - lastLife_ >= limits_.quiet) return Verdict::Hung;
  return Verdict::Wait;
}

HelperLimits limitsAfter(InputWrite why, HelperLimits limits) {
  if (why == InputWrite::Hung || why == InputWrite::Stopped) limits.quiet = std::chrono::milliseconds(0);
  if (why == InputWrite::Stopped) limits.grace = std::chrono::milliseconds(0);
  return limits;
}

bool WaitRule::worthALook() const {
  return now_() - lastLife_ >= std::min(limits_.quiet, std::chrono::milliseconds(200));
}

}  // namespace host
