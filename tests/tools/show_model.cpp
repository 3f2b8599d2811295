#include "show_model.h"

#include <sstream>

namespace show_model {

std::vector<SyncEvent> parseSyncs(const std::string& output, double* duration) {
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

namespace {

struct State {
  int value = 0, row = 0;
};

// The sync state a poll at time t sees: the last event at or before t.
class Music {
 public:
  explicit Music(const std::vector<SyncEvent>& e) : events_(e) {}
  State at(double t) const {
    State s;
    for (const SyncEvent& e : events_) {
      if (e.time > t + 1e-9) break;
      s.value = e.value;
      s.row = e.row;
    }
    return s;
  }
  // The first time at or after `from` when the value is v; NaN if never.
  double whenValue(int v, double from) const {
    if (at(from).value == v) return from;
    for (const SyncEvent& e : events_)
      if (e.time > from + 1e-9 && at(e.time).value == v) return e.time;
    return NAN;
  }
  double end() const { return events_.empty() ? 0.0 : events_.back().time; }

 private:
  const std::vector<SyncEvent>& events_;
};

double nextFrame(double t) { return std::floor(t * kFrameRate + 1e-9) / kFrameRate + 1 / kFrameRate; }

// The closing phases: interlude until 12, greetings counting 13 until 14, end picture until 12.
void closing(const Music& music, double start, Timeline& out) {
  out.interlude = start;
  out.greetings = music.whenValue(12, start);
  if (std::isnan(out.greetings)) return;
  int lastRow = 6240;
  const double limit = music.end() + 1;
  double t = out.greetings;
  for (;; t = nextFrame(t)) {
    if (t > limit) return;
    const State s = music.at(t);
    if (s.value == 14) break;
    if (s.value == 13 && s.row != lastRow) lastRow = s.row, ++out.greetingEvents;
  }
  out.endPicture = t;
  out.end = music.whenValue(12, t);
}

}  // namespace

Timeline run(const std::vector<SyncEvent>& all, int red254, bool skip) {
  Timeline out;
  std::vector<SyncEvent> syncs;
  for (const SyncEvent& e : all)
    if (!skip || e.order >= 9) syncs.push_back(e);
  const Music music(syncs);
  if (skip) {
    closing(music, 0.0, out);
    return out;
  }
  // Title: wait for 1, fade for 192 ticks unless 7 comes first, wait for 7.
  out.titleFade = music.whenValue(1, 0.0);
  if (std::isnan(out.titleFade)) return out;
  const double seven = music.whenValue(7, out.titleFade);
  const double fadeEnd = out.titleFade + 192 / kTickRate;
  out.titleShown = std::isnan(seven) ? fadeEnd : std::min(seven, fadeEnd);
  out.cloud = music.whenValue(7, out.titleShown);
  if (std::isnan(out.cloud)) return out;

  // Cloud: beats on new rows move the morph on at 1, 16, 24 and 36; then one brightening step a
  // frame until entry 254's red reaches 63.
  const double limit = music.end() + 1;
  double t = out.cloud;
  int beats = 0, remembered = 0, phase = 0;
  for (;; t = nextFrame(t)) {
    if (t > limit) return out;
    const State s = music.at(t);
    if (s.value == 5 && s.row != remembered) {
      remembered = s.row;
      ++beats;
      if (beats == 1 || beats == 16 || beats == 24 || beats == 36) ++phase, out.morphPhaseAt.push_back(t);
    }
    if (phase == 4) break;
  }
  const int brighten = std::max(1, 63 - red254);
  t += brighten / kFrameRate;
  out.tunnel = t;

  // Tunnel: fresh beat count; overlays at 9, 25, 41 and 57; ends on 9.
  remembered = 0;
  for (;; t = nextFrame(t)) {
    if (t > limit) return out;
    const State s = music.at(t);
    if (s.value == 9) break;
    if (s.value == 5 && s.row != remembered) {
      remembered = s.row;
      ++out.tunnelBeats;
      out.lastTunnelBeat = t;
      const int b = out.tunnelBeats;
      if (b == 9 || b == 25 || b == 41 || b == 57) out.overlayAt.push_back(t);
    }
  }
  closing(music, t, out);
  return out;
}

}  // namespace show_model
