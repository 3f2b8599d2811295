#pragma once
// The show's counting rules, run over the music's sync events as `xmrender --syncs` lists them:
// when each phase starts, how many beats and events each scene counts, and what is left over.
#include <cmath>
#include <string>
#include <vector>

namespace show_model {

struct SyncEvent {
  double time;  // seconds from the start of playback
  int order, row, channel, value;
};

// The `sync ...` lines of xmrender's output; `duration` gets the `duration` line (NaN if none).
std::vector<SyncEvent> parseSyncs(const std::string& output, double* duration = nullptr);

struct Timeline {
  // Seconds from the start of the music; NaN where the phase is never reached.
  double titleFade = NAN, titleShown = NAN, cloud = NAN, tunnel = NAN;
  double interlude = NAN, greetings = NAN, endPicture = NAN, end = NAN;
  std::vector<double> morphPhaseAt;  // when the cloud's morph phase became 1, 2, 3, 4
  std::vector<double> overlayAt;     // when the tunnel's overlay count became 1, 2, 3, 4
  int tunnelBeats = 0;               // beats the tunnel counted before it ended
  int greetingEvents = 0;            // sync-13 events the flasher counted
  double lastTunnelBeat = NAN;
};

constexpr double kFrameRate = 70.0;  // scene frames a second
constexpr double kTickRate = 64.0;   // TickCounter counts a second

// The full show (skip = false, syncs from the start of the song) or the skip word (skip = true,
// syncs from order position 9 on, timed from there). red254 is the red component (0..63) of the
// title palette's entry 254, which decides how long the cloud's brightening lasts.
Timeline run(const std::vector<SyncEvent>& syncs, int red254, bool skip);

}  // namespace show_model
