#include "host/capture/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/pc/console.h"
#include "host/pc/machine.h"
#include "host/os/terminal.h"

namespace host {
namespace {

using WallClock = std::chrono::steady_clock;
constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr int kDefaultWidth = 80;

struct Progress {
  int listener = -1;
  double total = 0;
  double start = 0;
  bool shown = false;
  bool sawGraphics = false;
  // A terminal that takes no escape sequences (TERM unset or "dumb"): the line is redrawn over
  // itself with spaces, and taken away the same way.
  bool dumb = false;
  // Standard output is the same terminal: the line goes below the console's text, and back up
  // to where that text ends when it is taken away.
  bool sharesConsole = false;
  std::size_t drawnLength = 0;
  WallClock::time_point began;
  WallClock::time_point lastDraw;
} progress;

int terminalWidth() {
  const int columns = os::terminalColumns(os::kStderr);
  return columns > 0 ? columns : kDefaultWidth;
}

std::mutex terminalLock;  // the line and what makes way for it, drawn from more than one thread

void put(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Takes the line away, the cursor going back where it was before the line was drawn.
void clearLine() {
  std::lock_guard<std::mutex> hold(terminalLock);
  if (!progress.shown) return;
  std::string out = "\r";
  if (progress.dumb) {
    out += std::string(progress.drawnLength, ' ') + "\r";
  } else {
    out += "\033[K";
    if (progress.sharesConsole) {
      out += "\033[A";
      const int column = consoleColumn() % terminalWidth();
      if (column > 0) out += "\033[" + std::to_string(column) + "C";
    }
  }
  put(out);
  progress.shown = false;
  progress.drawnLength = 0;
}

void draw(double showSeconds) {
  std::lock_guard<std::mutex> hold(terminalLock);
  const double wall = std::chrono::duration<double>(WallClock::now() - progress.began).count();
  // One column short of the width: text in the last column would wrap the line on some terminals.
  const std::size_t room = static_cast<std::size_t>(std::max(0, terminalWidth() - 1));
  const std::string line = progressLine(showSeconds, progress.total, wall, progress.start, room);
  // Drawn on a line of its own below the console's text, which ends without a line break.
  std::string out = !progress.shown && progress.sharesConsole ? "\n\r" : "\r";
  out += line;
  if (progress.dumb) out += std::string(progress.drawnLength > line.size() ? progress.drawnLength - line.size() : 0, ' ');
  else out += "\033[K";
  put(out);
  progress.shown = true;
  progress.drawnLength = line.size();
}

void onScanout(Nanos time) {
  const bool graphics = currentMode() == 0x13;
  progress.sawGraphics = progress.sawGraphics || graphics;
  if (!graphics) {
    if (progress.sawGraphics) stopProgress();  // the show is over: the closing lines follow
    return;
  }
  const auto wallNow = WallClock::now();
  {
    std::lock_guard<std::mutex> hold(terminalLock);
    if (progress.shown && wallNow - progress.lastDraw < kRedraw) return;
    progress.lastDraw = wallNow;
  }
  draw(static_cast<double>(time) / kSecond);
}

std::string clockText(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  return text;
}

bool dumbTerminal() {
  const char* term = std::getenv("TERM");
  return !term || !*term || std::strcmp(term, "dumb") == 0;
}

}  // namespace

std::string progressLine(double showSeconds, double totalSeconds, double wallSeconds, double startSeconds,
                         std::size_t room) {
  // The first form that fits: a narrower terminal gets fewer words, then fewer whole fields
  // (the show time goes first, then the time left), never a field cut off.
  auto firstThatFits = [room](std::initializer_list<std::string> forms) {
    for (const std::string& form : forms)
      if (form.size() <= room) return form;
    return std::string();
  };
  char line[128], shortLine[64];
  if (totalSeconds <= 0) {
    std::snprintf(line, sizeof line, "  show time %.1f s", showSeconds);
    std::snprintf(shortLine, sizeof shortLine, "%.1f s", showSeconds);
    return firstThatFits({line, shortLine});
  }
  const double fraction = std::min(1.0, std::max(0.0, showSeconds / totalSeconds));
  const double done = showSeconds - startSeconds;
  std::string left = "--:--";
  if (done > 0 && wallSeconds > 0)
    left = clockText(std::max(0.0, totalSeconds - showSeconds) * wallSeconds / done);
  const int percent = static_cast<int>(fraction * 100);
  std::snprintf(line, sizeof line, "  show time %.1f s of %.1f s  %3d%%  %s left", showSeconds, totalSeconds, percent,
                left.c_str());
  std::snprintf(shortLine, sizeof shortLine, "%.1f/%.1f s %d%% %s left", showSeconds, totalSeconds, percent,
                left.c_str());
  const std::string percentText = std::to_string(percent) + "%";
  return firstThatFits({line, shortLine, percentText + " " + left + " left", percentText});
}

void startProgress(double totalSeconds, double startSeconds) {
  if (progress.listener >= 0 || !os::isTerminal(os::kStderr)) return;
  progress.total = totalSeconds;
  progress.start = startSeconds;
  progress.dumb = dumbTerminal();
  progress.sharesConsole = os::sameTerminal(os::kStdout, os::kStderr);
  progress.began = WallClock::now();
  progress.listener = addScanoutListener([](Nanos t, const std::uint8_t*, const std::uint8_t*) { onScanout(t); });
  setConsoleWriteHook(clearLine);
}

void sayBesideProgress(const std::string& line) {
  clearLine();
  std::lock_guard<std::mutex> hold(terminalLock);
  put(line + "\n");
}

void stopProgress() {
  if (progress.listener >= 0) {
    removeScanoutListener(progress.listener);
    setConsoleWriteHook(nullptr);
  }
  progress.listener = -1;
  clearLine();
}

}  // namespace host
