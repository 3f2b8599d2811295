#pragma once
// The timer interrupt's schedule: call k falls due at start + k periods, computed from absolute
// times so that rounding never accumulates (64,000 mHz: exactly 3,840 calls a minute).
#include <cstdint>

#include "kit/host_seam.h"

namespace kit {

class TimerSchedule {
 public:
  TimerSchedule() = default;
  // The first call falls due one period after `start`.
  TimerSchedule(std::uint32_t rateMilliHertz, host::Nanos start) : rate_(rateMilliHertz), start_(start) {}

  bool active() const { return rate_ != 0; }
  // When the next call falls due.
  host::Nanos nextDue() const { return dueTime(next_); }
  void advance() { ++next_; }
  std::uint64_t callsMade() const { return next_ - 1; }

 private:
  host::Nanos dueTime(std::uint64_t k) const {
    const unsigned __int128 offset = static_cast<unsigned __int128>(k) * 1'000'000'000'000ULL / rate_;
    return start_ + static_cast<host::Nanos>(offset);
  }

  std::uint32_t rate_ = 0;
  host::Nanos start_ = 0;
  std::uint64_t next_ = 1;
};

}  // namespace kit
