// The runtime's operations, as the kit's API offers them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "kit/host_seam.h"
#include "kit/runtime/runtime.h"

namespace kit {

Runtime::Play* Runtime::playFor(int handle) {
  if (handle < 1 || handle > kMaxPlays) return nullptr;
  Play& play = plays_[static_cast<std::size_t>(handle - 1)];
  return play.source ? &play : nullptr;
}

bool Runtime::ownsModule(MixModule* module) const {
  return module && std::any_of(modules_.begin(), modules_.end(), [&](const auto& owned) { return owned.get() == module; });
}

void Runtime::releasePlay(Play& play) {
  play.source.reset();
  play.module = nullptr;
  play.sync = nullptr;
  play.syncUser = nullptr;
}

int Runtime::startup() {
  Lock lock(mutex_);
  if (initialised_) return 0;  // settings cannot change under a running device
  settings_ = kitDefaults();
  settings_.rate = std::clamp(settings_.rate, kMinRate, kMaxRate);
  detected_ = false;
  amplification_ = 100;
  // The one look at the clock's kind: moved by its owner, the kit runs on the owner's thread
  // and plays into the host's audio sink; otherwise it has a thread and a device of its own.
  clockDriven_ = host::clock().movedByOwner();
  started_ = true;
  return 1;
}

int Runtime::detect() {
  Lock lock(mutex_);
  if (!started_ || initialised_) return 0;
  detected_ = true;
  if (clockDriven_ || settings_.device == DeviceChoice::None) {
    selected_ = DeviceChoice::None;
    return 1;
  }
  const bool sdl = host::audioDevicePresent();
  selected_ = sdl ? DeviceChoice::Sdl : DeviceChoice::None;
  // Asked for SDL audio explicitly and it is not there: that detection failed.
  return sdl || settings_.device == DeviceChoice::Auto ? 1 : 0;
}

int Runtime::configMenu() {
  SoundSettings settings;
  {
    Lock lock(mutex_);
    if (!started_ || initialised_) return 0;
    settings = settings_;
  }
  if (!isatty(STDIN_FILENO)) return 0;
  runConfigMenu(settings, stdin);
  Lock lock(mutex_);
  settings_ = settings;
  detected_ = true;
  selected_ = settings_.device == DeviceChoice::None ? DeviceChoice::None : DeviceChoice::Sdl;
  return 1;
}

std::unique_ptr<Device> Runtime::openRealtimeDevice(DeviceChoice choice, const OutputFormat& format) {
  // Asked for none: silence without a word. Left to find one and none there: one line says so.
  if (choice == DeviceChoice::None && settings_.device != DeviceChoice::None)
    std::fprintf(stderr, "MIXER: no sound device, playing silently\n");
  if (choice != DeviceChoice::None) {
    std::string error;
    std::unique_ptr<Device> device = opener_ ? opener_(format, &error) : host::openAudioDevice(format, &error);
    if (device) return device;
    std::fprintf(stderr, "MIXER: no SDL audio (%s), playing silently\n", error.c_str());
  }
  return makeSilentDevice(format, host::now(), 0, format.rate / 20);
}

int Runtime::init() {
  Lock lock(mutex_);
  if (!started_ || initialised_) return 0;
  format_ = OutputFormat{settings_.rate, settings_.stereo ? 2 : 1};
  written_ = 0;
  pending_.clear();
  // Room for every sync a full buffer ahead can hold, so playing never allocates for them.
  pending_.reserve(kPendingSyncsReserved);
  tickSyncs_.reserve(kMaxSyncsPerTick);
  quit_ = false;
  if (clockDriven_) {
    // No threads: the clock's owner moves time on, and the kit catches up on that thread. A
    // recording's sink sets the rate.
    if (host::AudioSink* sink = host::audioSink()) format_.rate = sink->sampleRate();
    device_ = makeSinkDevice(format_);
    listenerId_ = host::addAdvanceListener([this](host::Nanos now) { onClockAdvance(now); });
    initialised_ = true;
    return 1;
  }
  DeviceChoice choice = selected_;
  if (!detected_ && settings_.device == DeviceChoice::Auto) {
    choice = host::audioDevicePresent() ? DeviceChoice::Sdl : DeviceChoice::None;
  } else if (!detected_) {
    choice = settings_.device;
  }
  device_ = openRealtimeDevice(choice, format_);
  try {
    startKitThread();
  } catch (const std::system_error&) {
    device_->close();
    device_.reset();
    return 0;
  }
  initialised_ = true;
  return 1;
}

int Runtime::setTimerCallbacks(std::uint32_t rateMilliHertz, MixTimerCallback first, MixTimerCallback second,
                               MixTimerCallback third, void* user) {
  Lock lock(mutex_);
  // Above 1 kHz the callbacks would leave no time for anything else (and a virtual clock's step
  // would run without end).
  if (!initialised_ || rateMilliHertz == 0 || rateMilliHertz > kMaxTimerRate) return 0;
  timer_ = TimerSchedule(rateMilliHertz, host::now());
  timerCallbacks_ = {first, second, third};
  timerUser_ = user;
  ++timerGeneration_;
  wake_.notify_all();
  waitForRunningCallback(lock);  // callbacks it replaces do not run after this returns
  return 1;
}

int Runtime::removeTimerCallbacks() {
  Lock lock(mutex_);
  if (!timer_.active()) return 0;
  timer_ = TimerSchedule();
  timerCallbacks_ = {};
  timerUser_ = nullptr;
  ++timerGeneration_;
  waitForRunningCallback(lock);
  return 1;
}

MixModule* Runtime::adopt(SourceFactory factory) {
  Lock lock(mutex_);
  if (!started_ || !factory) return nullptr;
  modules_.push_back(std::make_unique<MixModule>(MixModule{std::move(factory)}));
  return modules_.back().get();
}

int Runtime::play(MixModule* module, int loop) {
  Lock lock(mutex_);
  if (!initialised_ || !ownsModule(module)) return 0;
  auto free = std::find_if(plays_.begin(), plays_.end(), [](const Play& p) { return !p.source; });
  if (free == plays_.end()) return 0;
  std::unique_ptr<MusicSource> source = module->makeSource(static_cast<std::uint32_t>(format_.rate));
  if (!source) return 0;
  source->setLooping(loop != 0);
  source->setAmplification(amplification_);
  free->source = std::move(source);
  free->module = module;
  free->sync = nullptr;
  free->syncUser = nullptr;
  free->nextTick = written_;
  free->generation = ++playGenerations_;
  wake_.notify_all();
  return static_cast<int>(free - plays_.begin()) + 1;
}

int Runtime::setSyncCallback(int handle, MixSyncCallback callback, void* user) {
  Lock lock(mutex_);
  Play* play = playFor(handle);
  if (!play) return 0;
  play->sync = callback;
  play->syncUser = callback ? user : nullptr;
  waitForRunningCallback(lock);  // the one it replaces does not run after this returns
  return 1;
}

int Runtime::setAmplification(std::uint32_t percent) {
  Lock lock(mutex_);
  if (!started_ || percent > kMaxAmplification) return 0;
  amplification_ = percent;
  for (Play& play : plays_)
    if (play.source) play.source->setAmplification(percent);
  return 1;
}

int Runtime::setSongPosition(int handle, int order) {
  Lock lock(mutex_);
  Play* play = playFor(handle);
  if (!play || order < 0) return 0;
  play->source->setPosition(static_cast<std::uint32_t>(order));
  return 1;
}

int Runtime::stop(int handle) {
  Lock lock(mutex_);
  Play* play = playFor(handle);
  if (!play) return 0;
  releasePlay(*play);
  waitForRunningCallback(lock);
  return 1;
}

int Runtime::freeModule(MixModule* module) {
  Lock lock(mutex_);
  if (!ownsModule(module)) return 0;
  for (Play& play : plays_)
    if (play.module == module) releasePlay(play);
  waitForRunningCallback(lock);
  modules_.erase(std::remove_if(modules_.begin(), modules_.end(), [&](const auto& owned) { return owned.get() == module; }),
                 modules_.end());
  return 1;
}

int Runtime::close() {
  Lock lock(mutex_);
  quit_ = true;
  ++runEpoch_;
  wake_.notify_all();
  if (thread_.joinable()) {
    std::thread thread = std::move(thread_);
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // closed from one of its own callbacks: it ends when that returns
    } else {
      lock.unlock();
      thread.join();
      lock.lock();
    }
  }
  if (listenerId_ != 0) {
    host::removeAdvanceListener(listenerId_);
    listenerId_ = 0;
  }
  waitForRunningCallback(lock);
  timer_ = TimerSchedule();
  timerCallbacks_ = {};
  timerUser_ = nullptr;
  ++timerGeneration_;
  for (Play& play : plays_) releasePlay(play);
  pending_.clear();
  modules_.clear();
  std::vector<std::unique_ptr<Device>> devices = std::move(retired_);
  retired_.clear();
  if (device_) devices.push_back(std::move(device_));
  for (auto& device : devices) device->close();
  initialised_ = false;
  started_ = false;
  detected_ = false;
  return 1;
}

void Runtime::setDeviceOpener(DeviceOpener opener) {
  Lock lock(mutex_);
  opener_ = std::move(opener);
}

KitStatus Runtime::status() {
  Lock lock(mutex_);
  KitStatus status;
  status.started = started_;
  status.initialised = initialised_;
  status.kitThread = thread_.joinable();
  status.device = device_ ? device_->name() : "";
  status.format = format_;
  return status;
}

MixModule* adoptModule(SourceFactory factory) { return Runtime::instance().adopt(std::move(factory)); }
void setDeviceOpener(DeviceOpener opener) { Runtime::instance().setDeviceOpener(std::move(opener)); }
KitStatus kitStatus() { return Runtime::instance().status(); }

}  // namespace kit
