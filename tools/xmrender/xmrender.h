#pragma once
// xmrender's parts: what the command line asked for, a render to a file or standard output, and
// playing to the sound device.
#include <cstdint>
#include <string>

#include "xmkit/xmkit.h"

namespace xmrender {

constexpr const char* kName = "xmrender";
// Longest render to a file without --seconds: a song that never ends stops here.
constexpr double kMaxSeconds = 3600.0;
// Ctrl+C while playing.
constexpr int kStoppedStatus = 130;

struct Options {
  std::string in;
  std::string out;  // "" plays to the device; "-" is standard output
  bool raw = false;
  std::uint32_t rate = 44100;
  xmkit_interpolation interpolation = XMKIT_INTERPOLATION_LINEAR;
  int loops = 0;
  std::uint32_t start = 0;
  double seek = 0;
  double seconds = -1;
  double gainDb = 0;
  bool syncs = false;
  bool info = false;
  bool quiet = false;
};

// Lists the module's sync events on standard error as the render meets them (--syncs), with
// their time from where the render began.
struct SyncLines {
  std::uint64_t firstFrame = 0;
  std::uint32_t rate = 44100;
  void listOn(xmkit* song);
};

// Renders `song` to o.out as a WAV file (raw samples with --raw) and returns the exit status.
int renderToFile(xmkit* song, const Options& o);
// Plays `song` to the sound device with a position line on a terminal until it ends or Ctrl+C.
int playToDevice(xmkit* song, const Options& o);

}  // namespace xmrender
