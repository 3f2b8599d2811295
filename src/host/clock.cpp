#include "host/clock.h"

#include <chrono>
#include <thread>
#include <utility>

#include "host/listeners.h"

namespace host {
namespace {

struct ClockState {
  ClockMode mode = ClockMode::Real;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  Nanos virtualNow = 0;
  Listeners<Nanos> listeners;
};

ClockState& state() {
  static ClockState s;
  return s;
}

}  // namespace

void setClockMode(ClockMode mode) {
  auto& s = state();
  s.mode = mode;
  s.origin = std::chrono::steady_clock::now();
  s.virtualNow = 0;
}

ClockMode clockMode() { return state().mode; }
bool isVirtualClock() { return state().mode == ClockMode::Virtual; }

Nanos now() {
  auto& s = state();
  if (s.mode == ClockMode::Virtual) return s.virtualNow;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.origin).count();
}

void advanceTo(Nanos t) {
  auto& s = state();
  if (s.mode == ClockMode::Real) {
    std::this_thread::sleep_until(s.origin + std::chrono::nanoseconds(t));
    return;
  }
  if (t <= s.virtualNow) return;
  s.virtualNow = t;
  s.listeners.call(t);
}

int addAdvanceListener(AdvanceListener listener) { return state().listeners.add(std::move(listener)); }

void removeAdvanceListener(int id) { state().listeners.remove(id); }

}  // namespace host
