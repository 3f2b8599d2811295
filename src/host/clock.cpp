#include "host/clock.h"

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

void installClock(std::unique_ptr<Clock> clock) { state().clock = std::move(clock); }

const Clock& clock() { return *state().clock; }

Nanos now() { return state().clock->now(); }

void advanceTo(Nanos t) {
  auto& s = state();
  if (s.clock->advanceTo(t)) s.listeners.call(t);
}

int addAdvanceListener(AdvanceListener listener) { return state().listeners.add(std::move(listener)); }

void removeAdvanceListener(int id) { state().listeners.remove(id); }

}  // namespace host
