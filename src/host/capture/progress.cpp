#include "host/capture/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/pc/machine.h"

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;
constexpr auto kRedraw = std::chrono::milliseconds(200);

struct Progress {
  int listener = -1;
  double total = 0;
  double start = 0;
  bool shown = false;
  bool sawGraphics = false;
  WallClock::time_point began;
  WallClock::time_point lastDraw;
} progress;

void draw(double showSeconds) {
  const double wall = std::chrono::duration<double>(WallClock::now() - progress.began).count();
  const std::string line = progressLine(showSeconds, progress.total, wall, progress.start);
  // Drawn on a line of its own: the console's start-up text ends without a line break.
  std::fprintf(stderr, "%s\r\033[K%s", progress.shown ? "" : "\n", line.c_str());
  std::fflush(stderr);
  progress.shown = true;
}

void onScanout(Nanos time) {
  const bool graphics = currentMode() == 0x13;
  progress.sawGraphics = progress.sawGraphics || graphics;
  if (!graphics) {
    if (progress.sawGraphics) stopProgress();  // the show is over: the closing lines follow
    return;
  }
  const auto wallNow = WallClock::now();
  if (progress.shown && wallNow - progress.lastDraw < kRedraw) return;
  progress.lastDraw = wallNow;
  draw(static_cast<double>(time) / kSecond);
}

std::string clockText(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

}  // namespace

std::string progressLine(double showSeconds, double totalSeconds, double wallSeconds, double startSeconds) {
  char line[128];
  if (totalSeconds <= 0) {
    std::snprintf(line, sizeof line, "  show time %.1f s", showSeconds);
    return line;
  }
  const double fraction = std::min(1.0, std::max(0.0, showSeconds / totalSeconds));
  const double done = showSeconds - startSeconds;
  std::string left = "--:--";
  if (done > 0 && wallSeconds > 0)
    left = clockText(std::max(0.0, totalSeconds - showSeconds) * wallSeconds / done);
  std::snprintf(line, sizeof line, "  show time %.1f s of %.1f s  %3d%%  %s left", showSeconds, totalSeconds,
                static_cast<int>(fraction * 100), left.c_str());
  return line;
}

void startProgress(double totalSeconds, double startSeconds) {
  if (progress.listener >= 0 || !isatty(STDERR_FILENO)) return;
  progress.total = totalSeconds;
  progress.start = startSeconds;
  progress.began = WallClock::now();
  progress.listener = addScanoutListener([](Nanos t, const std::uint8_t*, const std::uint8_t*) { onScanout(t); });
}

void stopProgress() {
  if (progress.listener >= 0) removeScanoutListener(progress.listener);
  progress.listener = -1;
  if (progress.shown) {
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  progress.shown = false;
}

}  // namespace host
