// xmrender: renders an XM module to a 16-bit stereo WAV file and lists its sync events.
//   xmrender IN.xm OUT.wav [--rate HZ] [--interp none|linear|cubic] [--loops N] [--start ORDER]
//            [--seconds S] [--syncs]
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "host/capture/output_file.h"
#include "host/capture/wav_file.h"
#include "host/standard_descriptors.h"
#include "kit/format/xm.h"
#include "kit/replay/player.h"

namespace {

// Longest render without an explicit --seconds: a song that never comes round stops here.
constexpr double kMaxSeconds = 3600.0;

// Defaults hold for options not given. parseOptions() writes into this as it reads, so after a
// failure it may be half filled and render() uses none of it.
struct Options {
  std::string in, out;
  std::uint32_t rate = 44100;
  kit::Interpolation interp = kit::Interpolation::Linear;
  std::uint32_t loops = 0;
  std::uint32_t start = 0;
  // Negative means not given: render() then uses kMaxSeconds as the limit.
  double seconds = -1;
  bool syncs = false;
};

constexpr const char* kUsage =
    "usage: xmrender IN.xm OUT.wav [options]\n"
    "Renders an XM module with the sound kit to a 16-bit stereo WAV file.\n"
    "  --rate HZ                    mixing rate, 8000..384000 (default 44100)\n"
    "  --interp none|linear|cubic   sample interpolation (default linear)\n"
    "  --loops N                    play the song N more times after the first (default 0)\n"
    "  --start ORDER                start at this order position (default 0)\n"
    "  --seconds S                  render S seconds (default: until the song ends, at most an hour)\n"
    "  --syncs                      list the sync events: sync TIME ORDER ROW CHANNEL VALUE\n"
    "  -h, --help                   show this help and exit\n";

// Returns the exit status, so a caller can report and leave in one statement.
int usage(const std::string& why) {
  std::fprintf(stderr, "xmrender: %s\n%s", why.c_str(), kUsage);
  return 2;
}

// Accepts plain decimal digits up to max and leaves out untouched on failure. A leading sign is
// refused up front because strtoul takes "-1" and wraps it to a huge value; *end catches trailing
// text such as "48k", errno an overflow.
bool parseUnsigned(const char* s, unsigned long max, std::uint32_t& out) {
  if (!*s || *s == '-' || *s == '+') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s, &end, 10);
  if (errno || *end || v > max) return false;
  out = std::uint32_t(v);
  return true;
}

bool parseOptions(int argc, char** argv, Options& o, std::string& why) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Fetches the value after the current option. It captures i by reference, so the loop steps
    // over the value instead of reading it as another argument.
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) {
        why = a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (a == "--syncs") {
      o.syncs = true;
    } else if (a == "--rate") {
      if (!value(v)) return false;
      // The comma operator stores the message and then yields false, here and in the branches
      // below. The upper bound is checked in parseUnsigned(), the lower one here.
      if (!parseUnsigned(v, 384000, o.rate) || o.rate < 8000) return why = "--rate must be 8000..384000", false;
    } else if (a == "--interp") {
      if (!value(v)) return false;
      std::string k = v;
      if (k == "none") o.interp = kit::Interpolation::None;
      else if (k == "linear") o.interp = kit::Interpolation::Linear;
      else if (k == "cubic") o.interp = kit::Interpolation::Cubic;
      else return why = "--interp must be none, linear or cubic", false;
    } else if (a == "--loops") {
      if (!value(v)) return false;
      if (!parseUnsigned(v, 1000, o.loops)) return why = "--loops must be 0..1000", false;
    } else if (a == "--start") {
      if (!value(v)) return false;
      if (!parseUnsigned(v, 255, o.start)) return why = "--start must be an order position 0..255", false;
    } else if (a == "--seconds") {
      if (!value(v)) return false;
      char* end = nullptr;
      o.seconds = std::strtod(v, &end);
      // Written as !(x > 0) so that NaN is refused too, as is an empty value, which strtod reads
      // as 0. The cap is one day.
      if (*end || !(o.seconds > 0) || o.seconds > 86400) return why = "--seconds must be a positive number", false;
    } else if (a.size() > 1 && a[0] == '-') {
      return why = "unknown option " + a, false;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return why = "need an input module and an output file", false;
  o.in = positional[0];
  o.out = positional[1];
  return true;
}

// A frame is two 16-bit samples, 4 bytes: 44100 frames make 176400 bytes of data. An all-ones
// frame count wraps to 2^64 - 4, which is still a huge size.
void writeWavHeader(std::FILE* f, std::uint32_t rate, std::uint64_t frames) {
  const host::WavHeader header = host::wavHeader(int(rate), 2, frames * 4);
  std::fwrite(header.data(), 1, header.size(), f);
}

// Returns 0 for success or help and 2 for every failure it reports.
int render(int argc, char** argv) {
  // Looked for before parsing, so help is shown even when other arguments are wrong.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options o;
  std::string why;
  if (!parseOptions(argc, argv, o, why)) return usage(why);
  if (host::sameFile(o.in, o.out)) {
    std::fprintf(stderr, "xmrender: %s is the input %s: not written over\n", o.out.c_str(), o.in.c_str());
    return 2;
  }
  std::string error;
  std::string missing;
  kit::ModulePtr module = kit::loadXmFile(o.in, &error, &missing);
  if (!module) {
    std::fprintf(stderr, "xmrender: %s\n", error.c_str());
    return 2;
  }
  if (!missing.empty()) std::fprintf(stderr, "xmrender: %s: %s; rendering what is there\n", o.in.c_str(), missing.c_str());
  // Positions count from 0: a song of 4 orders accepts 0 to 3.
  if (o.start >= kit::moduleSongLength(*module)) {
    std::fprintf(stderr, "xmrender: --start %u is past the song's %u order positions\n", o.start,
                 kit::moduleSongLength(*module));
    return 2;
  }

  host::OutputFile out;
  if (!out.open(o.out, &error)) {
    std::fprintf(stderr, "xmrender: %s\n", error.c_str());
    return 2;
  }
  std::FILE* f = out.stream();
  // Where the sizes cannot be filled in afterwards (a FIFO), they say "as long as there is".
  writeWavHeader(f, o.rate, out.seekable() ? 0 : ~std::uint64_t(0));

  kit::Player player(*module, o.rate, o.interp);
  // With looping on, the song's end shows up as a rise in timesLooped(), which the loop below
  // compares with --loops.
  player.setLooping(true);
  if (o.start) player.setPosition(o.start);
  std::uint64_t done = 0;
  const double limit = o.seconds > 0 ? o.seconds : kMaxSeconds;
  // Rounds down to whole frames: 0.5 s at 44100 Hz gives 22050.
  const std::uint64_t maxFrames = std::uint64_t(limit * o.rate);
  // A tick's sync lines wait until the tick turns out to be part of the render.
  std::string tickSyncs;
  // done counts the frames written before the current tick, so each time is that of the tick's
  // start: 22050 frames at 44100 Hz print as 0.500.
  if (o.syncs) player.setSyncHandler([&](const kit::SyncEvent& e) {
    char line[96];
    std::snprintf(line, sizeof line, "sync %.3f %u %u %u %u\n", double(done) / o.rate, e.order, e.row,
                  e.channel, unsigned(e.value));
    tickSyncs += line;
  });
  std::vector<std::int16_t> buffer;
  bool failed = false;
  while (done < maxFrames) {
    tickSyncs.clear();
    std::uint32_t frames = player.tick();
    // Checked between tick() and render(): the tick that begins one round too many adds neither
    // audio nor sync lines.
    if (player.ended() || player.timesLooped() > o.loops) break;
    std::fputs(tickSyncs.c_str(), stdout);
    // Trims the last tick to the limit. With 1000 frames allowed and ticks of 882, the second
    // gives 118.
    frames = std::uint32_t(std::min<std::uint64_t>(frames, maxFrames - done));
    buffer.resize(std::size_t(frames) * 2);
    player.render(buffer.data(), frames);
    if (std::fwrite(buffer.data(), 4, frames, f) != frames) {
      failed = true;
      break;
    }
    done += frames;
  }
  if (out.seekable() && !failed) {
    std::fseek(f, 0, SEEK_SET);
    writeWavHeader(f, o.rate, done);
  }
  // After a failed write the header step is skipped, so its seek and write cannot change errno
  // before it is read here.
  if (failed) error = "cannot write " + o.out + ": " + std::strerror(errno);
  // A failed write short-circuits past commit(), and error keeps the message set above.
  if (failed || !out.commit(&error)) {
    std::fprintf(stderr, "xmrender: %s\n", error.c_str());
    return 2;
  }
  std::printf("duration %.3f\n", double(done) / o.rate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before any file is opened: POSIX open() hands out the lowest free descriptor, so
  // with stdout closed the WAV file could become descriptor 1 and receive the sync lines.
  host::openClosedStandardDescriptors();
  // A module too big for the memory there is ends with a message, not an abort.
  try {
    return render(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("xmrender: out of memory\n", stderr);
    return 2;
  }
}
