#include "host/pc/machine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/listeners.h"
#include "host/os/stop_events.h"
#include "host/pc/key_script.h"

namespace host {
namespace {

constexpr Nanos kIdleStep = kSecond / 1000;

std::uint8_t videoMemory[kDisplayBytes];
std::uint8_t dac[kDacBytes];
const std::uint8_t kBlankPixels[kDisplayBytes] = {};

struct DacCursor {
  std::uint8_t index = 0;
  std::uint8_t component = 0;
  // The adapter moves to the next entry after the third component.
  int next() {
    const int at = index * 3 + component;
    if (++component == 3) {
      component = 0;
      ++index;
    }
    return at;
  }
};

struct Machine {
  DisplayOptions options;
  std::uint8_t mode = 3;
  DacCursor writeCursor;
  DacCursor readCursor;
  std::int64_t lastRefresh = -1;  // number of the last refresh scanned out
  Listeners<Nanos, const std::uint8_t*, const std::uint8_t*> listeners;
  PictureTaker* pictureTaker = nullptr;
  std::uint8_t rgb[kDisplayBytes * 3];
};

Machine& machine() {
  static Machine m;
  return m;
}

// Key buffer as the BIOS keeps it: 16 words, head == tail when empty, so at most 15 keys wait.
struct KeyRing {
  KeyPress keys[kKeyBufferSize + 1];
  int head = 0;
  int tail = 0;
} keyRing;

std::atomic<bool> stopFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");
// When the first stop request came, on the steady clock (a recording's stop grace counts from it).
std::atomic<std::chrono::steady_clock::rep> stopMoment{0};
static_assert(std::atomic<std::chrono::steady_clock::rep>::is_always_lock_free, "it is set from a signal handler");
void (*stopHandler)() = nullptr;
PortObserver portObserver = nullptr;
bool stopHandlerRunning = false;
Presenter* presenter = nullptr;
std::string windowTitle = "afterglow";

bool windowOpen() { return presenter && presenter->isOpen(); }

Nanos refreshTime(std::int64_t n) {
  const int fps = machine().options.fps;
  return static_cast<Nanos>((static_cast<__int128>(n) * kSecond + fps - 1) / fps);
}

// The number of the last refresh at or before `t`.
std::int64_t refreshAt(Nanos t) {
  const int fps = machine().options.fps;
  std::int64_t n = static_cast<std::int64_t>(static_cast<__int128>(t) * fps / kSecond);
  while (refreshTime(n + 1) <= t) ++n;
  while (n > 0 && refreshTime(n) > t) --n;
  return n;
}


// One refresh: the picture the adapter shows goes to the window, the listeners and the picture
// taker (the snapshots).
// Outside mode 0x13 the graphics picture is not shown, so a blank one goes out.
void scanOut(Nanos t) {
  Machine& m = machine();
  const std::uint8_t* pixels = m.mode == 0x13 ? videoMemory : kBlankPixels;
  const bool shown = t >= m.options.startAt;
  const bool toWindow = shown && windowOpen();
  const bool taken = m.pictureTaker && m.pictureTaker->wants(t);
  const bool wantRgb = toWindow || taken;
  if (wantRgb) scanoutRgb(pixels, dac, m.rgb);
  if (toWindow) presenter->show(m.rgb);
  if (taken) m.pictureTaker->take(t, m.rgb);
  if (shown) m.listeners.call(t, pixels, dac);
}

// Scans out every refresh that fell due by now and was not scanned out yet (the latest only,
// since a late presenter shows just the current picture once).
void scanOutIfDue() {
  Machine& m = machine();
  const Nanos t = now();
  const std::int64_t n = refreshAt(t);
  if (n <= m.lastRefresh) return;
  m.lastRefresh = n;
  scanOut(refreshTime(n));
}

// A clock installed under the machine (installClock) starts its refresh count again.
void followClockRestart() {
  Machine& m = machine();
  if (m.lastRefresh >= 0 && now() < refreshTime(m.lastRefresh)) m.lastRefresh = refreshAt(now()) - 1;
}

void pumpEvents() {
  if (windowOpen()) presenter->pumpEvents();
  typeScriptedKeys(now());
}

// A stop request from outside the window (Ctrl+C, SIGTERM, SIGHUP) or inside it; true when one
// was pending already (the first is taken at the show's next poll, a second before that ends the
// process the default way). A stop also ends a pause: the show would otherwise never reach the
// poll that takes it. Signal-safe.
bool noteStop() {
  // The clock's read (clock_gettime) is signal-safe; the moment is there before the flag.
  if (!stopFlag.load()) stopMoment.store(std::chrono::steady_clock::now().time_since_epoch().count());
  const bool before = stopFlag.exchange(true);
  setPaused(false);
  return before;
}

}  // namespace

void configureDisplay(const DisplayOptions& options) {
  Machine& m = machine();
  m.options = options;
  if (m.options.fps <= 0) m.options.fps = 70;
  m.lastRefresh = refreshAt(now()) - 1;
}

void setPictureTaker(PictureTaker* taker) { machine().pictureTaker = taker; }

void setPresenter(Presenter* p) {
  presenter = p;
  if (presenter) presenter->setTitle(windowTitle);
}

bool windowSystemAvailable() {
  static int available = -1;  // probed once
  if (!presenter) return false;
  if (available < 0) available = presenter->probe() ? 1 : 0;
  return available == 1;
}

void setWindowTitle(const std::string& title) {
  windowTitle = title;
  if (presenter) presenter->setTitle(title);
}

std::uint8_t* displayMemory() { return videoMemory; }

void setMode(std::uint8_t mode) {
  Machine& m = machine();
  m.mode = mode;
  if (mode == 0x13) {
    // The mode set clears display memory. The palette starts black: the show programs every
    // colour it uses before it draws.
    std::memset(videoMemory, 0, sizeof videoMemory);
    std::memset(dac, 0, sizeof dac);
    if (m.options.presenter == PresenterKind::Window && presenter && !presenter->isOpen()) {
      std::string error;
      if (!presenter->open(m.options, &error)) std::fprintf(stderr, "window: %s\n", error.c_str());
    }
  } else if (presenter) {
    presenter->close();
  }
}

std::uint8_t currentMode() { return machine().mode; }

void portWrite(std::uint16_t port, std::uint8_t value) {
  Machine& m = machine();
  if (portObserver) portObserver(true, port, value);
  switch (port) {
    case kDacWriteIndex:
      m.writeCursor = DacCursor{value, 0};
      break;
    case kDacReadIndex:
      m.readCursor = DacCursor{value, 0};
      break;
    case kDacData:
      dac[m.writeCursor.next()] = value & 0x3F;  // the DAC keeps six bits per component
      break;
    default:
      break;
  }
}

std::uint8_t portRead(std::uint16_t port) {
  Machine& m = machine();
  std::uint8_t value = 0;
  if (port == kDacData) value = dac[m.readCursor.next()];
  else if (port == kDacWriteIndex) value = m.writeCursor.index;
  if (portObserver) portObserver(false, port, value);
  return value;
}

void setPortObserver(PortObserver observer) { portObserver = observer; }

const std::uint8_t* dacEntries() { return dac; }

void waitForRefresh() {
  takeStopRequest();
  followClockRestart();
  Machine& m = machine();
  const std::int64_t n = std::max(refreshAt(now()), m.lastRefresh) + 1;
  const Nanos t = refreshTime(n);
  advanceTo(t);
  m.lastRefresh = n;
  pumpEvents();
  scanOut(t);
  takeStopRequest();
}

void idle() {
  takeStopRequest();
  followClockRestart();
  const Nanos t = now();
  const Nanos nextRefresh = refreshTime(refreshAt(t) + 1);
  advanceTo(std::min(t + kIdleStep, nextRefresh));
  pumpEvents();
  scanOutIfDue();
  takeStopRequest();
}

int addScanoutListener(ScanoutListener listener) { return machine().listeners.add(std::move(listener)); }

void removeScanoutListener(int id) { machine().listeners.remove(id); }

void scanoutRgb(const std::uint8_t* pixels, const std::uint8_t* dacIn, std::uint8_t* rgbOut) {
  std::uint8_t lut[kDacBytes];
  for (int i = 0; i < kDacBytes; ++i) lut[i] = dacTo8Bit(dacIn[i]);
  for (int i = 0; i < kDisplayBytes; ++i) {
    const std::uint8_t* entry = lut + pixels[i] * 3;
    rgbOut[0] = entry[0];
    rgbOut[1] = entry[1];
    rgbOut[2] = entry[2];
    rgbOut += 3;
  }
}

void scanoutRgba(const std::uint8_t* pixels, const std::uint8_t* dacIn, std::uint8_t* rgbaOut) {
  std::uint8_t lut[256][4];
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) lut[i][c] = dacTo8Bit(dacIn[3 * i + c]);
    lut[i][3] = 0xFF;
  }
  for (int i = 0; i < kDisplayBytes; ++i) std::memcpy(rgbaOut + 4 * i, lut[pixels[i]], 4);
}

bool keyBufferPeek(KeyPress& key) {
  if (keyRing.head == keyRing.tail) return false;
  key = keyRing.keys[keyRing.head];
  return true;
}

bool keyBufferRead(KeyPress& key) {
  if (!keyBufferPeek(key)) return false;
  keyRing.head = (keyRing.head + 1) % (kKeyBufferSize + 1);
  return true;
}

bool keyBufferPush(KeyPress key) {
  const int next = (keyRing.tail + 1) % (kKeyBufferSize + 1);
  if (next == keyRing.head) return false;  // the BIOS beeps and drops the key
  keyRing.keys[keyRing.tail] = key;
  keyRing.tail = next;
  return true;
}

void keyBufferFlush() { keyRing.tail = keyRing.head; }

void takeStopRequest() {
  if (!stopFlag.load() || !stopHandler || stopHandlerRunning) return;
  stopHandlerRunning = true;
  stopHandler();
}

void setStopHandler(void (*handler)()) { stopHandler = handler; }
void requestStop() { noteStop(); }
bool stopRequested() { return stopFlag.load(); }
std::chrono::steady_clock::time_point stopRequestedAt() {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(stopMoment.load()));
}

void installSignalHandlers() { os::installStopEvents(noteStop); }

void shutdownDisplay() {
  if (presenter) presenter->close();
}

}  // namespace host
