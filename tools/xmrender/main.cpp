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

#include "cli/options.h"
#include "host/capture/output_file.h"
#include "host/capture/wav_file.h"
#include "host/standard_descriptors.h"
#include "kit/format/xm.h"
#include "kit/replay/player.h"

namespace {

// Longest render without an explicit --seconds: a song that never comes round stops here.
constexpr double kMaxSeconds = 3600.0;

struct Options {
  std::string in, out;
  std::uint32_t rate = 44100;
  kit::Interpolation interp = kit::Interpolation::Linear;
  std::uint32_t loops = 0;
  std::uint32_t start = 0;
  double seconds = -1;
  bool syncs = false;
};

const cli::About kAbout = {
    "xmrender",
    "xmrender IN.xm OUT.wav [options]",
    "Renders an XM module with the sound kit to a 16-bit stereo WAV file.",
    {{0, "the module was rendered, or --help or --version"},
     {2, "a command line it cannot take, a module it cannot load, or an output it cannot write"}},
    ""};

// The command line, declared into `o`; the two words are the input and the output.
cli::Parser optionParser(Options& o) {
  cli::Parser p(kAbout);
  p.integer("--rate", "HZ", o.rate, 8000, 384000, "mixing rate, 8000..384000 (default 44100)");
  p.choice<kit::Interpolation>("--interp", "none|linear|cubic", o.interp,
                               {{"none", kit::Interpolation::None}, {"linear", kit::Interpolation::Linear},
                                {"cubic", kit::Interpolation::Cubic}},
                               "sample interpolation (default linear)");
  p.integer("--loops", "N", o.loops, 0, 1000, "play the song N more times after the first (default 0)");
  p.integer("--start", "ORDER", o.start, 0, 255, "start at this order position (default 0)", "an order position 0..255");
  p.custom("--seconds", "S", "render S seconds (default: until the song ends, at most an hour)",
           "a positive number of seconds, at most 86400", [&o](const std::string& v) {
             const auto seconds = cli::parseNumber(v, 0, 86400);
             if (!seconds || *seconds == 0) return false;
             o.seconds = *seconds;
             return true;
           });
  p.flag("--syncs", o.syncs, "list the sync events: sync TIME ORDER ROW CHANNEL VALUE");
  return p;
}

void writeWavHeader(std::FILE* f, std::uint32_t rate, std::uint64_t frames) {
  const host::WavHeader header = host::wavHeader(int(rate), 2, frames * 4);
  std::fwrite(header.data(), 1, header.size(), f);
}

int render(int argc, char** argv) {
  Options o;
  const cli::Parser parser = optionParser(o);
  cli::Parsed parsed = parser.parse(argc, argv);
  if (parsed.ok() && !parsed.help && !parsed.version && parsed.words.size() != 2)
    parsed.error = "need an input module and an output file";
  if (const auto status = parser.handleStandard(parsed)) return *status;
  o.in = parsed.words[0];
  o.out = parsed.words[1];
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
  player.setLooping(true);
  if (o.start) player.setPosition(o.start);
  std::uint64_t done = 0;
  const double limit = o.seconds > 0 ? o.seconds : kMaxSeconds;
  const std::uint64_t maxFrames = std::uint64_t(limit * o.rate);
  // A tick's sync lines wait until the tick turns out to be part of the render.
  std::string tickSyncs;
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
    if (player.ended() || player.timesLooped() > o.loops) break;
    std::fputs(tickSyncs.c_str(), stdout);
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
  if (failed) error = "cannot write " + o.out + ": " + std::strerror(errno);
  if (failed || !out.commit(&error)) {
    std::fprintf(stderr, "xmrender: %s\n", error.c_str());
    return 2;
  }
  std::printf("duration %.3f\n", double(done) / o.rate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::openClosedStandardDescriptors();
  // A module too big for the memory there is ends with a message, not an abort.
  try {
    return render(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("xmrender: out of memory\n", stderr);
    return 2;
  }
}
