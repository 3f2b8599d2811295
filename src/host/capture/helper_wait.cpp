#include "host/capture/helper_wait.h"

#include <algorithm>

namespace host {

WaitRule::WaitRule(StopCount stops, const HelperLimits& limits, Now now)
    : stops_(stops), limits_(limits), now_(now), seenAtStart_(stops ? stops() : 0), lastLife_(now()) {}

void WaitRule::progressed() {
  alive();
  if (stopAsked()) stoppedAt_ = lastLife_;
}

void WaitRule::alive() { lastLife_ = now_(); }

void WaitRule::askedToEnd() {
  if (!stopAsked()) stoppedAt_ = now_();
}

WaitRule::Verdict WaitRule::check() {
  const auto now = now_();
  const int asked = stops_ ? stops_() - seenAtStart_ : 0;
  if (asked > 0 && !stopAsked()) stoppedAt_ = now;
  if (asked > 1 || (stopAsked() && now - stoppedAt_ >= limits_.grace)) return Verdict::Stopped;
  if (now - lastLife_ >= limits_.quiet) return Verdict::Hung;
  return Verdict::Wait;
}

bool WaitRule::worthALook() const {
  return now_() - lastLife_ >= std::min(limits_.quiet, std::chrono::milliseconds(200));
}

}  // namespace host
