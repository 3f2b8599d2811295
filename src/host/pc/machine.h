#pragma once
// The emulated PC under the show: display memory, the VGA palette DAC behind its ports, the BIOS
// keyboard buffer, the refresh (scan-out) and the stop request.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/clock.h"

namespace host {

constexpr int kDisplayWidth = 320;
constexpr int kDisplayHeight = 200;
constexpr int kDisplayBytes = kDisplayWidth * kDisplayHeight;

enum class PresenterKind { Window, Headless };
enum class Scaling { Sharp, Integer, Stretch };

struct DisplayOptions {
  PresenterKind presenter = PresenterKind::Window;
  int fps = 70;             // emulated refresh rate
  int scale = 0;            // initial window size as a multiple of 320x240; 0 picks one that fits
  bool fullscreen = false;
  Scaling scaling = Scaling::Sharp;
  // PNG snapshots of the scanned-out picture at these clock times (host/capture/snapshots.h)
  std::vector<double> snapSeconds;
  std::string snapDir = ".";
  // A run that starts later in the show: refreshes before this clock time reach neither the
  // window nor the scan-out listeners (the recorder); snapshots are taken all the same.
  Nanos startAt = 0;
  // The window's icon, iconSize x iconSize pixels of 8-bit RGB (none when 0), and its class (X11
  // WM_CLASS, Wayland app id) that desktops match with the program's desktop entry.
  std::vector<std::uint8_t> iconRgb;
  int iconSize = 0;
  std::string windowClass;
};

// What shows the scanned-out picture in a window: the platform's (the seam installs it), or none
// (then no window system is available and every run is headless). Runs on the machine's thread,
// the one that polls the keyboard and presents frames.
class Presenter {
 public:
  virtual ~Presenter() = default;
  // True when a window can be shown (SDL: its video subsystem starts on an X or Wayland display).
  virtual bool probe() = 0;
  // Opens the window (mode 0x13 was set). False, with `error`, when no window can be made.
  virtual bool open(const DisplayOptions& options, std::string* error) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Shows one scanned-out picture, 320x200 8-bit RGB.
  virtual void show(const std::uint8_t* rgb) = 0;
  // Moves the window system's events into the machine: keys into the key buffer, close requests
  // into the stop request.
  virtual void pumpEvents() = 0;
  virtual void setTitle(const std::string& title) = 0;
};
// Before the display is configured; nullptr: none.
void setPresenter(Presenter* presenter);

// Before the show starts. The window opens when mode 0x13 is set and closes on mode 3.
void configureDisplay(const DisplayOptions& options);
// True when a window can be opened (an X or Wayland display is reachable).
bool windowSystemAvailable();
// The window's title ("afterglow" unless set); takes effect at once when the window is open.
void setWindowTitle(const std::string& title);

// --- display ---------------------------------------------------------------------------------
std::uint8_t* displayMemory();    // 64,000 bytes
void setMode(std::uint8_t mode);  // BIOS set video mode
std::uint8_t currentMode();

// VGA palette ports (the data port auto-advances, with read-back).
constexpr std::uint16_t kDacReadIndex = 0x3C7;
constexpr std::uint16_t kDacWriteIndex = 0x3C8;
constexpr std::uint16_t kDacData = 0x3C9;
constexpr int kDacBytes = 256 * 3;  // 256 entries of (red, green, blue)
void portWrite(std::uint16_t port, std::uint8_t value);
std::uint8_t portRead(std::uint16_t port);
const std::uint8_t* dacEntries();  // kDacBytes six-bit components as last written
// Sees every port access as it happens (tests of the access order); nullptr removes it.
using PortObserver = void (*)(bool isWrite, std::uint16_t port, std::uint8_t value);
void setPortObserver(PortObserver observer);

// presentFrame's wait: runs the machine up to the next emulated refresh and scans out there.
void waitForRefresh();
// A loop waiting without presenting: yields (real time) or moves the virtual clock a small step,
// and scans out when a refresh falls due.
void idle();

// Called at each scan-out with the clock time, display memory and the DAC (the recorder).
using ScanoutListener = std::function<void(Nanos time, const std::uint8_t* pixels, const std::uint8_t* dac)>;
int addScanoutListener(ScanoutListener listener);
void removeScanoutListener(int id);

// Takes the scanned-out picture as 8-bit RGB at every refresh it wants, shown or not (the
// snapshots); nullptr removes it.
class PictureTaker {
 public:
  virtual ~PictureTaker() = default;
  virtual bool wants(Nanos time) const = 0;
  virtual void take(Nanos time, const std::uint8_t* rgb) = 0;
};
void setPictureTaker(PictureTaker* taker);

// A six-bit DAC component as the adapter puts it out in eight bits: its top bits repeated below.
constexpr std::uint8_t dacTo8Bit(std::uint8_t c) {
  c &= 0x3F;
  return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

// The scanned-out picture as 8-bit RGB (320x200x3), every palette component through dacTo8Bit.
void scanoutRgb(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint8_t* rgbOut);
// The same as 8-bit RGBA (320x200x4), opaque: what a browser's canvas takes as it is.
void scanoutRgba(const std::uint8_t* pixels, const std::uint8_t* dac, std::uint8_t* rgbaOut);

// --- keyboard --------------------------------------------------------------------------------
struct KeyPress {
  std::uint8_t scan = 0;
  std::uint8_t character = 0;
};
constexpr int kKeyBufferSize = 15;
bool keyBufferPeek(KeyPress& key);   // BIOS 16h function 01h
bool keyBufferRead(KeyPress& key);   // BIOS 16h function 00h (only after a peek found a key)
bool keyBufferPush(KeyPress key);    // false (key dropped) when 15 keys wait already
void keyBufferFlush();

// --- stop request ----------------------------------------------------------------------------
// A window close, Ctrl+Q, Ctrl+C or SIGTERM records a stop request (signal-safe); the next
// refresh or idle call then runs the stop handler, which does not return.
void setStopHandler(void (*handler)());
void requestStop();
bool stopRequested();
// When the first stop request came (once stopRequested()).
std::chrono::steady_clock::time_point stopRequestedAt();
void takeStopRequest();  // runs the stop handler now when a stop was requested
void installSignalHandlers();

// Closes the window and whatever the presenter holds. Safe to call more than once.
void shutdownDisplay();

}  // namespace host
