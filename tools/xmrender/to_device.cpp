// Playing to the sound device (xmkit_play), with one line on the terminal that says where the
// song is; Ctrl+C stops (a second one ends the program at once).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "host/os/stop_events.h"
#include "host/os/terminal.h"
#include "xmkit/xmkit_play.h"
#include "xmrender.h"

namespace xmrender {
namespace {

constexpr auto kRefresh = std::chrono::milliseconds(100);
std::atomic<bool> stopAsked{false};

bool onStop() { return stopAsked.exchange(true); }

std::string clockTime(double seconds) {
  char text[32];
  const auto whole = static_cast<unsigned>(seconds);
  std::snprintf(text, sizeof text, "%u:%02u.%u", whole / 60, whole % 60, static_cast<unsigned>(seconds * 10) % 10);
  return text;
}

void showPosition(xmkit_player* player, const xmkit_info& info, double length) {
  xmkit_position at;
  xmkit_player_position(player, &at);
  std::fprintf(stderr, "\rorder %3u/%u  row %3u  %s / %s ", at.order, info.orders, at.row, clockTime(at.seconds).c_str(),
               length > 0 ? clockTime(length).c_str() : "-");
}

}  // namespace

int playToDevice(xmkit* song, const Options& o) {
  xmkit_info info;
  xmkit_get_info(song, &info);
  // The end of the play as the loops and --seconds make it (unknown when it loops for ever).
  const double length = o.loops < 0 ? 0 : info.seconds * (o.loops + 1);
  const bool line = !o.quiet && host::os::isTerminal(host::os::kStderr);
  SyncLines syncs{0, o.rate};
  if (o.syncs) syncs.listOn(song);
  xmkit_position start;
  xmkit_get_position(song, &start);
  host::os::installStopEvents(onStop);
  xmkit_player* player = xmkit_play(song);
  if (!player) {
    std::fprintf(stderr, "%s: %s (-o FILE renders to a file instead)\n", kName, xmkit_error_message(song));
    return 2;
  }
  if (line) std::fprintf(stderr, "%s: \"%s\", %u channels\n", o.in.c_str(), info.title, info.channels);
  while (!stopAsked.load() && !xmkit_player_done(player)) {
    if (line) showPosition(player, info, length);
    std::this_thread::sleep_for(kRefresh);
    xmkit_position at;
    xmkit_player_position(player, &at);
    if (o.seconds > 0 && at.seconds - start.seconds >= o.seconds) break;
  }
  if (line) {
    showPosition(player, info, length);
    std::fputc('\n', stderr);
  }
  xmkit_position at;
  xmkit_player_position(player, &at);
  xmkit_player_close(player);
  if (stopAsked.load()) {
    std::fprintf(stderr, "%s: stopped at %s\n", kName, clockTime(at.seconds).c_str());
    return kStoppedStatus;
  }
  if (!o.quiet) std::fprintf(stderr, "duration %.3f\n", at.seconds - start.seconds);
  return 0;
}

}  // namespace xmrender
