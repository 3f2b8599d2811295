#include "host/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

#include "host/listeners.h"

namespace host {

namespace {
std::atomic<bool> pausedFlag{false};
}  // namespace

void setPaused(bool paused) { pausedFlag.store(paused, std::memory_order_release); }
bool paused() { return pausedFlag.load(std::memory_order_acquire); }

Nanos StallFreeTime::read() {
  std::lock_guard lock(mutex_);
  const Nanos t = source_();
  // A pause is taken out as a stall is, one reading at a time.
  if (t - lastSeen_ > kLongestGap || paused()) stalled_ += std::max<Nanos>(0, t - lastSeen_);
  lastSeen_ = std::max(lastSeen_, t);
  return lastSeen_ - stalled_;
}

Nanos StallFreeTime::steadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

namespace {

// Sleeps until the stall-free time reaches `target()`, in steps no longer than `longestStep`: a
// stall while asleep moves the wake-up on, and so may the target (seen between steps).
template <typename Until>
void sleepUntil(StallFreeTime& time, Until target, Nanos longestStep) {
  for (Nanos left = target() - time.read(); left > 0; left = target() - time.read())
    std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(left, longestStep)));
}

// Shorter than a gap that counts as a stall, so that a sleep of its own is never taken for one.
constexpr Nanos kLongestSleep = StallFreeTime::kLongestGap / 2;

class RealClock final : public Clock {
 public:
  Nanos now() const override { return time_.read() - origin_; }
  bool advanceTo(Nanos t) override {
    sleepUntil(time_, [&] { return origin_ + t; }, kLongestSleep);
    return false;
  }
  bool movedByOwner() const override { return false; }
  Nanos stamp() const override { return time_.read(); }

 private:
  mutable StallFreeTime time_;
  const Nanos origin_ = time_.read();
};

class VirtualClock final : public Clock {
 public:
  Nanos now() const override { return now_; }
  bool advanceTo(Nanos t) override {
    if (t <= now_) return false;
    now_ = t;
    return true;
  }
  bool movedByOwner() const override { return true; }

 private:
  Nanos now_ = 0;
};

// Virtual until the switch time, real from there on: a run that starts later in the show gets
// there as fast as it can and then plays in real time, the clock going on from where it was.
// After the switch it stands at the switch time until released (the sound is heard from then
// on), at most kLongestHold.
class SeekingClock final : public Clock {
 public:
  explicit SeekingClock(Nanos switchAt) : switchAt_(switchAt) {}
  Nanos now() const override {
    if (!switched_.load(std::memory_order_acquire)) return virtualNow_;
    return std::max(switchAt_, steadyNow() - origin_.load(std::memory_order_acquire));
  }
  bool advanceTo(Nanos t) override {
    if (switched_.load(std::memory_order_relaxed)) {
      // In small steps while the clock stands: a release starts it earlier.
      sleepUntil(time_, [&] { return origin_.load(std::memory_order_acquire) + t; }, kHoldStep);
      return false;
    }
    if (t <= virtualNow_) return false;
    if (t < switchAt_) {
      virtualNow_ = t;
      return true;
    }
    // The listeners see this advance to the switch time, and from then on a clock of its own.
    virtualNow_ = switchAt_;
    standingSince_ = steadyNow();
    origin_.store(standingSince_ + kLongestHold - switchAt_, std::memory_order_release);
    switched_.store(true, std::memory_order_release);
    return true;
  }
  bool movedByOwner() const override { return !switched_.load(std::memory_order_acquire); }
  Nanos stamp() const override { return steadyNow(); }
  void release(Nanos at) override {
    if (!switched_.load(std::memory_order_acquire)) return;
    // Only ever earlier, so the clock never goes back.
    const Nanos start = std::clamp(at, standingSince_, steadyNow()) - switchAt_;
    Nanos origin = origin_.load(std::memory_order_acquire);
    while (start < origin && !origin_.compare_exchange_weak(origin, start)) {
    }
  }

 private:
  static constexpr Nanos kLongestHold = kSecond / 4;
  static constexpr Nanos kHoldStep = kSecond / 1000;
  Nanos steadyNow() const { return time_.read(); }

  mutable StallFreeTime time_;
  const Nanos switchAt_;
  Nanos virtualNow_ = 0;
  Nanos standingSince_ = 0;        // steady time of the switch (published by switched_)
  std::atomic<Nanos> origin_{0};  // steady time of clock time 0, once switched
  std::atomic<bool> switched_{false};
};

struct ClockState {
  std::unique_ptr<Clock> clock = makeRealClock();
  Listeners<Nanos> listeners;
};

ClockState& state() {
  static ClockState s;
  return s;
}

}  // namespace

std::unique_ptr<Clock> makeRealClock() { return std::make_unique<RealClock>(); }
std::unique_ptr<Clock> makeVirtualClock() { return std::make_unique<VirtualClock>(); }
std::unique_ptr<Clock> makeSeekingClock(Nanos switchAt) { return std::make_unique<SeekingClock>(switchAt); }

void installClock(std::unique_ptr<Clock> clock) { state().clock = std::move(clock); }

const Clock& clock() { return *state().clock; }

Nanos clockStamp() { return state().clock->stamp(); }

void releaseClock(Nanos at) { state().clock->release(at); }

void releaseClock() { releaseClock(clockStamp()); }

Nanos now() { return state().clock->now(); }

void advanceTo(Nanos t) {
  auto& s = state();
  if (s.clock->advanceTo(t)) s.listeners.call(s.clock->now());
}

int addAdvanceListener(AdvanceListener listener) { return state().listeners.add(std::move(listener)); }

void removeAdvanceListener(int id) { state().listeners.remove(id); }

}  // namespace host
