// The runtime's engine: mixing ahead into the device, the replayer's ticks, and the timer and
// sync callbacks in time order (the timer first when both fall due).
#include "kit/runtime/runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <limits>
#include <optional>

namespace kit {
namespace {

constexpr host::Nanos kNever = std::numeric_limits<host::Nanos>::max();
constexpr std::int64_t kChunkFrames = 1024;
// The kit thread looks at the device this often while music plays, so a sync's time is taken
// from a fresh estimate of the play position.
constexpr host::Nanos kBusyPoll = 2'000'000;
constexpr host::Nanos kIdlePoll = 20'000'000;

std::int16_t clip16(int value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); }

}  // namespace

Runtime& Runtime::instance() {
  // Never destroyed: the kit thread or SDL's audio thread may still look at it while the
  // process exits.
  static Runtime* runtime = new Runtime;
  return *runtime;
}

template <typename Fn>
void Runtime::callOut(Lock& lock, Fn&& fn) {
  callbackRunning_ = true;
  callbackThread_ = std::this_thread::get_id();
  ++callbacksStarted_;
  lock.unlock();
  fn();
  lock.lock();
  callbackRunning_ = false;
  ++callbacksEnded_;
  callbackDone_.notify_all();
}

void Runtime::waitForRunningCallback(Lock& lock) {
  // A callback that removes itself must not wait for itself.
  if (!callbackRunning_ || callbackThread_ == std::this_thread::get_id()) return;
  // Callbacks never overlap, so the one running is the latest started.
  const std::uint64_t running = callbacksStarted_;
  callbackDone_.wait(lock, [&] { return callbacksEnded_ >= running; });
}

void Runtime::runTick(int index) {
  Play& play = plays_[static_cast<std::size_t>(index)];
  tickSyncs_.clear();
  const std::uint32_t frames = play.source->tick(tickSyncs_);
  for (const SyncEvent& sync : tickSyncs_)
    pending_.push_back({written_, index + 1, play.generation, sync.value, sync.order, sync.row});
  play.nextTick += std::max<std::uint32_t>(frames, 1);
}

void Runtime::mixOut(std::int64_t frames) {
  const std::size_t n = static_cast<std::size_t>(frames);
  mixBuffer_.assign(n * 2, 0);
  int voices = 0;
  for (Play& play : plays_) {
    if (!play.source) continue;
    if (voices++ == 0) {
      play.source->render(mixBuffer_.data(), static_cast<std::uint32_t>(n));
      continue;
    }
    voiceBuffer_.resize(n * 2);
    play.source->render(voiceBuffer_.data(), static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n * 2; ++i) mixBuffer_[i] = clip16(mixBuffer_[i] + voiceBuffer_[i]);
  }
  if (format_.channels == 2) {
    device_->write(mixBuffer_.data(), n);
    return;
  }
  outBuffer_.resize(n);
  downmixToMono(mixBuffer_.data(), n, outBuffer_.data());
  device_->write(outBuffer_.data(), n);
}

void Runtime::fill(host::Nanos now) {
  const std::int64_t target = device_->mixTarget(now);
  while (true) {
    // A tick that starts at the current frame runs before the frames after it are mixed.
    for (int i = 0; i < kMaxPlays; ++i) {
      Play& play = plays_[static_cast<std::size_t>(i)];
      if (play.source && play.nextTick <= written_ && written_ <= target) runTick(i);
    }
    if (written_ >= target) break;
    std::int64_t end = std::min(target, written_ + kChunkFrames);
    for (const Play& play : plays_)
      if (play.source) end = std::min(end, play.nextTick);
    if (device_->wantsAudio()) mixOut(end - written_);
    written_ = end;
  }
}

void Runtime::runDue(Lock& lock, host::Nanos now) {
  const std::uint64_t epoch = runEpoch_;
  while (!quit_ && device_ && !staleThread(epoch)) {
    const host::Nanos timerDue = timer_.active() ? timer_.nextDue() : kNever;
    const host::Nanos syncDue = pending_.empty() ? kNever : device_->timeOfFrame(pending_.front().frame);
    if (timerDue == kNever && syncDue == kNever) return;
    if (timerDue <= syncDue) {
      if (timerDue > now) return;
      timer_.advance();
      const std::uint64_t generation = timerGeneration_;
      for (std::size_t i = 0; i < timerCallbacks_.size(); ++i) {
        // Looked up afresh: an earlier callback may have removed the timer.
        if (timerGeneration_ != generation) break;
        if (MixTimerCallback callback = timerCallbacks_[i]) {
          void* const user = timerUser_;
          callOut(lock, [&] { callback(user); });
        }
      }
      continue;
    }
    if (syncDue > now) return;
    const PendingSync sync = pending_.front();
    pending_.pop_front();
    const Play& play = plays_[static_cast<std::size_t>(sync.handle - 1)];
    if (!play.source || play.generation != sync.generation || !play.sync) continue;
    const MixSyncCallback callback = play.sync;
    void* const user = play.syncUser;
    callOut(lock, [&] { callback(user, sync.value, sync.order, sync.row); });
  }
}

void Runtime::checkDevice(host::Nanos now) {
  if (!device_->failed()) return;
  // The stream goes on in silence from where the device stopped taking it: the clock, the
  // timer and the sync events carry on.
  const std::int64_t taken = device_->framesTaken(now);
  retired_.push_back(std::move(device_));
  device_ = makeSilentDevice(format_, now, taken, format_.rate / 20);
}

void Runtime::startKitThread() {
  thread_ = std::thread([this, epoch = runEpoch_] { kitThreadMain(epoch); });
}

void Runtime::kitThreadMain(std::uint64_t epoch) {
  Lock lock(mutex_);
  // Started again from a callback of the kit closed under it: that callback ends first, so that
  // callbacks never overlap.
  waitForRunningCallback(lock);
  while (!quit_ && !staleThread(epoch)) {
    host::Nanos now = host::now();
    checkDevice(now);
    fill(now);
    // The clock stood at the switch time until the device took its first frames: it runs from
    // the moment the device did (its stamp), not from when this thread noticed, so the show's
    // time and what is heard go together however late this thread woke.
    if (releaseClockAt_ >= 0 && (device_->framesTaken(now) > releaseClockAt_ || !device_->wantsAudio())) {
      if (const std::optional<host::Nanos> at = device_->firstFramesStamp()) host::releaseClock(*at);
      else host::releaseClock();
      releaseClockAt_ = -1;
    }
    runDue(lock, now);
    if (quit_ || staleThread(epoch)) break;
    now = host::now();
    bool busy = !pending_.empty();
    for (const Play& play : plays_) busy = busy || play.source != nullptr;
    host::Nanos next = now + (busy ? kBusyPoll : kIdlePoll);
    if (timer_.active()) next = std::min(next, timer_.nextDue());
    if (!pending_.empty()) next = std::min(next, device_->timeOfFrame(pending_.front().frame));
    if (next > now) wake_.wait_for(lock, std::chrono::nanoseconds(next - now));
  }
}

void Runtime::onClockAdvance(host::Nanos now) {
  Lock lock(mutex_);
  if (!initialised_ || inAdvance_ || !device_) return;
  inAdvance_ = true;
  const std::uint64_t epoch = runEpoch_;
  fill(now);
  runDue(lock, now);
  inAdvance_ = false;
  // Closed (and perhaps started again) by a callback: that kit is gone.
  if (staleThread(epoch)) return;
  if (!host::clock().movedByOwner()) switchToRealTime();
}

void Runtime::switchToRealTime() {
  // The clock now runs by itself (a run that started later in the show got there): the stream
  // goes on from the frame reached, on a device and a kit thread as in any real-time run.
  host::removeAdvanceListener(listenerId_);
  listenerId_ = 0;
  clockDriven_ = false;
  DeviceChoice choice = settings_.device;
  if (choice == DeviceChoice::Auto) choice = host::audioDevicePresent() ? DeviceChoice::Sdl : DeviceChoice::None;
  device_ = startDeviceAt(openRealtimeDevice(choice, format_), written_);
  releaseClockAt_ = written_;
  try {
    startKitThread();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "MIXER: no thread for real time, the music stops\n");
  }
}

}  // namespace kit
