#pragma once
// The machine's clock. Real time follows the host's steady clock; virtual time moves only when its
// owner advances it, and then runs the listeners (the sound kit's timer and replayer) on the
// caller's thread, so a run in virtual time is deterministic.
#include <cstdint>
#include <functional>

namespace host {

using Nanos = std::int64_t;  // nanoseconds since the clock started
constexpr Nanos kSecond = 1'000'000'000;

enum class ClockMode { Real, Virtual };

void setClockMode(ClockMode mode);  // before anything reads the clock; also restarts it at 0
ClockMode clockMode();
bool isVirtualClock();
Nanos now();

// Virtual clock: moves the clock to `t` (never backwards) and calls every listener with the new
// time, in the order they were added. Real clock: sleeps until `t`.
void advanceTo(Nanos t);

// Listeners of a virtual clock. The sound kit adds one to run what falls due up to the new time.
using AdvanceListener = std::function<void(Nanos newTime)>;
int addAdvanceListener(AdvanceListener listener);
void removeAdvanceListener(int id);

}  // namespace host
