#pragma once
// The kit's runtime: settings, the selected device, the timer, the plays (handles 1..16) and the
// delivery of their sync events. In real time a kit thread runs it; in virtual time the clock's
// advance does, on the caller's thread. The C API of kit.h forwards here.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kit/kit.h"
#include "kit/runtime/config.h"
#include "kit/runtime/device.h"
#include "kit/runtime/reused_queue.h"
#include "kit/runtime/runtime_source.h"
#include "kit/runtime/timer.h"

namespace kit {

constexpr int kMaxPlays = 16;
constexpr std::uint32_t kMaxTimerRate = 1'000'000;  // millihertz
constexpr std::size_t kMaxSyncsPerTick = 64;          // one a channel
constexpr std::size_t kPendingSyncsReserved = 1024;
constexpr std::uint32_t kMaxAmplification = 10000;  // percent, as xmkit_set_gain takes it

// Registers a module made elsewhere (the XM loader, or a scripted source in tests); the kit owns
// it until mixFreeModule or mixClose. nullptr before mixStartup.
MixModule* adoptModule(SourceFactory factory);

// How mixInit opens the SDL device in real time; tests put in devices that fail on cue.
using DeviceOpener = std::function<std::unique_ptr<Device>(const OutputFormat& format, std::string* error)>;
void setDeviceOpener(DeviceOpener opener);  // nullptr: SDL audio

struct KitStatus {
  bool started = false;
  bool initialised = false;
  bool kitThread = false;   // real time: the timer runs on a kit thread
  std::string device;       // "sdl", "silence", "sink", or "" before mixInit
  OutputFormat format;
};
KitStatus kitStatus();

class Runtime {
 public:
  static Runtime& instance();

  int startup();
  int detect();
  int configMenu();
  int init();
  int setTimerCallbacks(std::uint32_t rateMilliHertz, MixTimerCallback first, MixTimerCallback second,
                        MixTimerCallback third, void* user);
  MixModule* adopt(SourceFactory factory);
  int play(MixModule* module, int loop);
  int setSyncCallback(int handle, MixSyncCallback callback, void* user);
  int setAmplification(std::uint32_t percent);
  int setSongPosition(int handle, int order);
  int stop(int handle);
  int freeModule(MixModule* module);
  int removeTimerCallbacks();
  int close();

  void setDeviceOpener(DeviceOpener opener);
  KitStatus status();

 private:
  struct Play {
    std::unique_ptr<MusicSource> source;  // null: the handle is free
    MixModule* module = nullptr;
    MixSyncCallback sync = nullptr;
    void* syncUser = nullptr;
    std::int64_t nextTick = 0;   // stream frame at which its next tick starts
    std::uint64_t generation = 0;
  };
  struct PendingSync {
    std::int64_t frame;  // stream frame at which the row starts
    int handle;
    std::uint64_t generation;
    std::uint32_t value, order, row;
  };
  using Lock = std::unique_lock<std::mutex>;

  Runtime() = default;
  Play* playFor(int handle);
  bool ownsModule(MixModule* module) const;
  void releasePlay(Play& play);

  // All with the lock held; runDue lets go of it around each callback.
  void fill(host::Nanos now);
  void runTick(int index);
  void mixOut(std::int64_t frames);
  void runDue(Lock& lock, host::Nanos now);
  template <typename Fn>
  void callOut(Lock& lock, Fn&& fn);
  // Waits for the callback running now on another thread, if any, to return (never for a moment
  // with none running: while callbacks overrun their period there is none).
  void waitForRunningCallback(Lock& lock);
  bool staleThread(std::uint64_t epoch) const { return epoch != runEpoch_; }
  void checkDevice(host::Nanos now);

  void kitThreadMain(std::uint64_t epoch);
  void startKitThread();
  void onClockAdvance(host::Nanos now);
  void switchToRealTime();
  std::unique_ptr<Device> openRealtimeDevice(DeviceChoice choice, const OutputFormat& format);

  std::mutex mutex_;
  std::condition_variable wake_;       // the kit thread: something changed
  std::condition_variable callbackDone_;

  bool started_ = false;
  bool initialised_ = false;
  SoundSettings settings_;
  bool detected_ = false;
  bool clockDriven_ = false;  // the clock is moved by its owner (virtual time), read at startup
  DeviceChoice selected_ = DeviceChoice::None;
  DeviceOpener opener_;

  std::unique_ptr<Device> device_;
  std::vector<std::unique_ptr<Device>> retired_;  // failed devices, closed by mixClose
  OutputFormat format_;
  std::int64_t written_ = 0;  // stream frames mixed so far

  TimerSchedule timer_;
  std::array<MixTimerCallback, 3> timerCallbacks_{};
  void* timerUser_ = nullptr;
  std::uint64_t timerGeneration_ = 0;

  std::array<Play, kMaxPlays> plays_;
  std::uint64_t playGenerations_ = 0;
  std::vector<std::unique_ptr<MixModule>> modules_;
  std::uint32_t amplification_ = 100;
  ReusedQueue<PendingSync> pending_;  // by stream frame
  std::vector<SyncEvent> tickSyncs_;
  std::vector<std::int16_t> mixBuffer_, voiceBuffer_, outBuffer_;

  std::thread thread_;
  bool quit_ = false;
  int listenerId_ = 0;
  std::int64_t releaseClockAt_ = -1;  // after a switch to real time: the stream frame the device starts with
  bool inAdvance_ = false;
  bool callbackRunning_ = false;
  std::thread::id callbackThread_;
  std::uint64_t callbacksStarted_ = 0, callbacksEnded_ = 0;
  // Counts the kit's closes: a kit thread of an earlier start (closed from its own callback, and
  // so left to end by itself) sees it changed and stops before it touches anything again.
  std::uint64_t runEpoch_ = 0;
};

}  // namespace kit
