#pragma once
// A progress line on standard error while the show runs faster than real time (recording or
// headless): show time, percent of the show and the time left, redrawn a few times a second.
// Nothing is written when standard error is not a terminal.
#include <string>

namespace host {

// `totalSeconds`: the show's expected length in show time (0: unknown, then no percent or time
// left). `startSeconds`: where the show time starts counting (a run that skips ahead).
void startProgress(double totalSeconds, double startSeconds = 0);
// Clears the line; safe to call when none is shown.
void stopProgress();

// One line of progress, as shown ("  12.3 s of 175.7 s   7%   0:09 left").
std::string progressLine(double showSeconds, double totalSeconds, double wallSeconds, double startSeconds);

}  // namespace host
