#include "host/clock.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace host {
namespace {

struct ClockState {
  ClockMode mode = ClockMode::Real;
  std::chrono::steady_clock::time_point origin = std::chrono::steady_clock::now();
  Nanos virtualNow = 0;
  std::vector<std::pair<int, AdvanceListener>> listeners;
  int nextId = 1;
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
  // A listener may remove itself while it runs, so walk a copy of the ids.
  std::vector<int> ids;
  ids.reserve(s.listeners.size());
  for (auto& entry : s.listeners) ids.push_back(entry.first);
  for (int id : ids) {
    auto it = std::find_if(s.listeners.begin(), s.listeners.end(), [id](auto& e) { return e.first == id; });
    if (it == s.listeners.end()) continue;
    AdvanceListener listener = it->second;
    listener(t);
  }
}

int addAdvanceListener(AdvanceListener listener) {
  auto& s = state();
  const int id = s.nextId++;
  s.listeners.emplace_back(id, std::move(listener));
  return id;
}

void removeAdvanceListener(int id) {
  auto& s = state();
  s.listeners.erase(std::remove_if(s.listeners.begin(), s.listeners.end(), [id](auto& e) { return e.first == id; }),
                    s.listeners.end());
}

}  // namespace host
