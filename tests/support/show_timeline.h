#pragma once
// The show's counting rules run over the music's sync events as `xmrender --syncs` lists them:
// when each phase starts and when each counted beat or event is first seen. The whole-show tests
// hold the program to it; the data set's tests use it to check that the generated music drives
// every phase with room to spare.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace show_timeline {

struct SyncEvent {
  double time;  // seconds from the start of playback
  int order, row, channel, value;
};

// The `sync ...` lines of xmrender's output; `duration` gets the `duration` line (NaN if none).
inline std::vector<SyncEvent> parseSyncs(const std::string& output, double* duration = nullptr) {
  std::vector<SyncEvent> events;
  if (duration) *duration = NAN;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "sync") {
      SyncEvent e{};
      if (in >> e.time >> e.order >> e.row >> e.channel >> e.value) events.push_back(e);
    } else if (word == "duration" && duration) {
      in >> *duration;
    }
  }
  return events;
}

constexpr double kFrameRate = 70.0;  // refreshes a second: the scenes look at the sync state once a frame
constexpr double kTickRate = 64.0;   // TickCounter counts a second: the fades look once a tick

// The first tick or refresh at or after t.
inline double nextTick(double t) { return std::ceil(t * kTickRate - 1e-9) / kTickRate; }
inline double nextRefresh(double t) { return std::ceil(t * kFrameRate - 1e-9) / kFrameRate; }

// The time of the first event with this value at or after `after`; NaN if none.
inline double firstAfter(const std::vector<SyncEvent>& syncs, int value, double after) {
  for (const auto& s : syncs)
    if (s.value == value && s.time >= after) return s.time;
  return NAN;
}

struct SyncState {
  int value = 0, row = 0;
};
// What a poll at time t sees: the last event at or before t.
inline SyncState stateAt(const std::vector<SyncEvent>& syncs, double t) {
  SyncState s;
  for (const auto& e : syncs) {
    if (e.time > t + 1e-9) break;
    s.value = e.value;
    s.row = e.row;
  }
  return s;
}

struct Timeline {
  // Seconds from the start of the music; NaN where the phase is never reached.
  double titleFade = NAN, titleShown = NAN, cloud = NAN, tunnel = NAN;
  double interlude = NAN, greetings = NAN, endPicture = NAN, textMode = NAN;
  // When each counted beat or sync-13 event is first seen.
  std::vector<double> cloudBeats, tunnelBeats, greetingEvents;
  std::vector<double> morphPhaseAt;  // when the cloud's morph phase became 1, 2, 3, 4
  std::vector<double> overlayAt;     // when the tunnel's overlay count became 1, 2, 3, 4
};

namespace detail {

// Each frame from `from` on, up to `until`, counts the events of `value` on a row other than the
// one remembered; stops once `enough` are counted.
inline std::vector<double> countEvents(const std::vector<SyncEvent>& syncs, int value, int remembered,
                                       double from, double until, std::size_t enough = SIZE_MAX) {
  std::vector<double> seen;
  for (double f = from; f < until && seen.size() < enough; f = nextRefresh(f + 1e-6)) {
    const SyncState s = stateAt(syncs, f);
    if (s.value == value && s.row != remembered) remembered = s.row, seen.push_back(f);
  }
  return seen;
}

inline std::vector<double> pick(const std::vector<double>& times, std::initializer_list<std::size_t> counts) {
  std::vector<double> picked;
  for (std::size_t n : counts)
    if (n <= times.size()) picked.push_back(times[n - 1]);
  return picked;
}

// Interlude until 12 (a poll a tick), greetings counting 13 until 14 (a poll a frame), end
// picture until 12.
inline void closing(const std::vector<SyncEvent>& syncs, double start, Timeline& out) {
  out.interlude = start;
  out.greetings = nextTick(firstAfter(syncs, 12, start));
  out.endPicture = nextRefresh(firstAfter(syncs, 14, out.greetings));
  out.textMode = nextTick(firstAfter(syncs, 12, out.endPicture));
  if (!std::isnan(out.endPicture)) out.greetingEvents = countEvents(syncs, 13, 6240, out.greetings, out.endPicture);
}

}  // namespace detail

// The full show (skip = false, syncs from the start of the song) or the skip word (skip = true,
// syncs as rendered from order position 9 on, timed from there). red254 is the red component
// (0..63) of the title palette's entry 254, which decides how long the cloud's brightening lasts.
inline Timeline predict(const std::vector<SyncEvent>& syncs, int red254, bool skip) {
  Timeline out;
  if (skip) {
    detail::closing(syncs, 0.0, out);
    return out;
  }
  const double limit = syncs.empty() ? 0.0 : syncs.back().time + 1;
  // Title: wait for 1, fade for 192 ticks unless 7 comes first, wait for 7.
  out.titleFade = firstAfter(syncs, 1, 0);
  const double seven = firstAfter(syncs, 7, out.titleFade);
  if (std::isnan(out.titleFade) || std::isnan(seven)) return out;
  out.titleShown = std::min(seven, nextTick(out.titleFade) + 191 / kTickRate);
  out.cloud = std::max(seven, out.titleShown);

  // Cloud: beats 1, 16, 24 and 36 move the morph on. From beat 36 on, each frame brightens entry
  // 254's red by one until it is 63: max(1, 63 - red) frames, the beat's own included.
  out.cloudBeats = detail::countEvents(syncs, 5, 0, out.cloud, limit, 36);
  out.morphPhaseAt = detail::pick(out.cloudBeats, {1, 16, 24, 36});
  if (out.cloudBeats.size() < 36) return out;
  const int brightening = std::max(1, 63 - red254);
  out.tunnel = nextRefresh(out.cloudBeats.back() + 1e-6) + (brightening - 1) / kFrameRate;

  // Tunnel: a fresh beat count, overlays at beats 9, 25, 41 and 57, until 9.
  out.interlude = nextRefresh(firstAfter(syncs, 9, out.tunnel));
  out.tunnelBeats = detail::countEvents(syncs, 5, 0, out.tunnel, std::isnan(out.interlude) ? limit : out.interlude);
  out.overlayAt = detail::pick(out.tunnelBeats, {9, 25, 41, 57});
  if (!std::isnan(out.interlude)) detail::closing(syncs, out.interlude, out);
  return out;
}

}  // namespace show_timeline
