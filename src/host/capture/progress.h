#pragma once
// A progress line on standard error while the show runs faster than real time (recording or
// headless): show time, percent of the show and the time left, redrawn a few times a second,
// never wider than the terminal. Nothing is written when standard error is not a terminal, and
// no escape sequence when it is a dumb one (TERM=dumb). The line makes way for console text and
// is taken away at the end, however the show ends, the cursor back where the console left it.
#include <cstddef>
#include <string>

namespace host {

// `totalSeconds`: the show's expected length in show time (0: unknown, then no percent or time
// left). `startSeconds`: where the show time starts counting (a run that skips ahead).
void startProgress(double totalSeconds, double startSeconds = 0);
// Takes the line away; safe to call when none is shown.
void stopProgress();
// A line of its own on standard error, the progress line making way for it (from any thread).
void sayBesideProgress(const std::string& line);

// One line of progress, as shown ("  show time 12.3 s of 175.7 s    7%  0:09 left"), in fewer
// words when that is longer than `room` characters ("12.3/175.7 s 7% 0:09 left"), then in fewer
// whole fields ("7% 0:09 left", "7%"; empty when not even that fits).
std::string progressLine(double showSeconds, double totalSeconds, double wallSeconds, double startSeconds,
                         std::size_t room = 80);

}  // namespace host
