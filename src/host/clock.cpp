#include "host/clock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

#include "host/listeners.h"

namespace host {
namespace {

class RealClock final : public Clock {
 public:
  Nanos now() const override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
  }
  bool advanceTo(Nanos t) override {
    std::this_thread::sleep_until(origin_ + std::chrono::nanoseconds(t));
    return false;
  }
  bool movedByOwner() const override { return false; }

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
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
class SeekingClock final : public Clock {
 public:
  explicit SeekingClock(Nanos switchAt) : switchAt_(switchAt) {}
  Nanos now() const override {
    if (!switched_.load(std::memory_order_acquire)) return virtualNow_;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - origin_).count();
  }
  bool advanceTo(Nanos t) override {
    if (switched_.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_until(origin_ + std::chrono::nanoseconds(t));
      return false;
    }
    if (t <= virtualNow_) return false;
    if (t < switchAt_) {
      virtualNow_ = t;
      return true;
    }
    // The listeners see this advance to the switch time, and from then on a clock of its own.
    virtualNow_ = switchAt_;
    origin_ = std::chrono::steady_clock::now() - std::chrono::nanoseconds(switchAt_);
    switched_.store(true, std::memory_order_release);
    return true;
  }
  bool movedByOwner() const override { return !switched_.load(std::memory_order_acquire); }

 private:
  const Nanos switchAt_;
  Nanos virtualNow_ = 0;
  std::chrono::steady_clock::time_point origin_;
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

Nanos now() { return state().clock->now(); }

void advanceTo(Nanos t) {
  auto& s = state();
  if (s.clock->advanceTo(t)) s.listeners.call(s.clock->now());
}

int addAdvanceListener(AdvanceListener listener) { return state().listeners.add(std::move(listener)); }

void removeAdvanceListener(int id) { state().listeners.remove(id); }

}  // namespace host
