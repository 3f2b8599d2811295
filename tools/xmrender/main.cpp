// xmrender: plays an XM module with the sound kit (xmkit), or renders it to a WAV file.
//   xmrender [options] IN.xm               plays it to the sound device
//   xmrender [options] IN.xm -o OUT.wav    renders it to a file (- : standard output)
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "cli/options.h"
#include "host/capture/output_file.h"
#include "host/os/arguments.h"
#include "host/standard_descriptors.h"
#include "xmrender.h"

namespace xmrender {
namespace {

// In the second form the output is a second word, which run() copies into o.out, so both forms
// take the same path from there on.
const cli::About kAbout = {
    kName,
    "xmrender [options] IN.xm [-o OUT.wav | -o -]\n"
    "xmrender IN.xm OUT.wav [options]",
    "Plays an XM module with the sound kit, or renders it to a 16-bit stereo WAV file (raw samples with "
    "--raw; - writes to standard output). Playing shows the order, row and time on the terminal; Ctrl+C "
    "stops. Every message goes to standard error.",
    {{0, "the module was played or rendered, or --help, --version or --info"},
     {2, "a command line it cannot take, a module it cannot load or play, or an output it cannot write"},
     {kStoppedStatus, "playing was stopped by Ctrl+C"}},
    ""};

// The options are bound to o by reference and filled only when run() calls parse(), after this
// function has returned. So o must outlive the parser, which is why run() declares it first.
cli::Parser optionParser(Options& o) {
  cli::Parser p(kAbout);
  p.text("-o, --output", "FILE", o.out, "render to FILE instead of playing: a WAV file, - for standard output");
  p.flag("--raw", o.raw, "with -o: raw samples (16-bit little-endian stereo) instead of WAV");
  p.integer("-f, --rate, --samplerate, --frequency", "HZ", o.rate, XMKIT_MIN_RATE, XMKIT_MAX_RATE,
            "mixing rate, 8000..384000 (default 44100)");
  // Five words lead to three modes: nearest gives the same as none, and spline the same as cubic.
  p.choice<xmkit_interpolation>("-i, --interpolation, --interp", "none|linear|cubic", o.interpolation,
                                {{"none", XMKIT_INTERPOLATION_NONE}, {"nearest", XMKIT_INTERPOLATION_NONE},
                                 {"linear", XMKIT_INTERPOLATION_LINEAR}, {"cubic", XMKIT_INTERPOLATION_CUBIC},
                                 {"spline", XMKIT_INTERPOLATION_CUBIC}},
                                "sample interpolation (default linear; nearest and spline as xmp says them)");
  p.integer("--loop, --loops, --repeat", "N", o.loops, -1, 1000,
            "play the song N more times after the first (default 0; -1 for ever)");
  p.integer("-s, --start", "ORDER", o.start, 0, 255, "start at this order position (default 0)", "an order position 0..255");
  p.number("--seek", "T", o.seek, 0, 86400, "start T seconds into the song (after --start)");
  p.custom("-t, --seconds, --time", "S", "stop after S seconds (default: where the song ends; a file at most an hour)",
           "a positive number of seconds, at most 86400", [&o](const std::string& v) {
             // The range given to parseNumber includes 0, so zero is refused by itself. o.seconds
             // changes only once a value has been accepted.
             const auto seconds = cli::parseNumber(v, 0, 86400);
             if (!seconds || *seconds == 0) return false;
             o.seconds = *seconds;
             return true;
           });
  p.number("--gain", "DB", o.gainDb, -60, 40, "output gain in decibels, -60..40 (default 0)");
  p.flag("--info", o.info, "print the module's title, tracker, channels, instruments, orders and length, and exit");
  p.flag("--syncs", o.syncs, "list the sync events on standard error: sync TIME ORDER ROW CHANNEL VALUE");
  p.flag("--quiet", o.quiet, "no position line while playing and no duration line at the end");
  return p;
}

// This goes to standard output, as the result that was asked for, while complaints and the sync
// list go to standard error.
void printInfo(xmkit* song, const Options& o) {
  xmkit_info info;
  xmkit_get_info(song, &info);
  std::printf("file: %s\ntitle: %s\ntracker: %s\nchannels: %u\ninstruments: %u\npatterns: %u\norders: %u\n"
              "duration: %.3f\n",
              o.in.c_str(), info.title, info.tracker, info.channels, info.instruments, info.patterns, info.orders,
              info.seconds);
}

// The song loaded with the options' settings, at the place asked for; null (said) when it cannot be.
std::unique_ptr<xmkit, decltype(&xmkit_free)> prepare(const Options& o, const cli::Parser& parser) {
  // The deleter is a function pointer, so this unique_ptr has no default constructor; the empty
  // result has to be built with a deleter too.
  std::unique_ptr<xmkit, decltype(&xmkit_free)> song(xmkit_new(), &xmkit_free), none(nullptr, &xmkit_free);
  // Ends in main's handler, like an allocation that fails anywhere else under run().
  if (!song) throw std::bad_alloc();
  xmkit* s = song.get();
  xmkit_set_rate(s, o.rate);
  xmkit_set_interpolation(s, o.interpolation);
  xmkit_set_loops(s, o.loops);
  // Decibels become a percentage: 0 gives 100, 20 gives 1000, -6 gives 50, and 40 gives 10000,
  // where fmin holds it against rounding in pow. Below about -46 the value rounds to 0.
  xmkit_set_gain(s, static_cast<std::uint32_t>(std::lround(std::fmin(100.0 * std::pow(10.0, o.gainDb / 20), 10000))));
  if (xmkit_load_file(s, o.in.c_str()) != XMKIT_OK) {
    // The message is asked of the song, so it has to be read before the return, which frees the
    // song.
    parser.complain(xmkit_error_message(s));
    return none;
  }
  // An empty string means no warning. A warning doesn't stop the run: the song goes on with what
  // could be loaded.
  if (*xmkit_load_warning(s))
    parser.complain(o.in + ": " + xmkit_load_warning(s) + "; " + (o.out.empty() ? "playing" : "rendering") + " what is there");
  // Order 0 is the default and needs no seek.
  if (o.start && xmkit_seek_order(s, o.start, 0) != XMKIT_OK) {
    parser.complain("--start " + std::to_string(o.start) + ": " + xmkit_error_message(s));
    return none;
  }
  // --seek counts from where --start left the song, so the position is read first: if the chosen
  // order begins at 30 s, --seek 5 goes to 35 s. This block must stay after the order seek.
  if (o.seek > 0) {
    xmkit_position at;
    xmkit_get_position(s, &at);
    if (xmkit_seek_time(s, at.seconds + o.seek) != XMKIT_OK) {
      char seconds[32];
      // %g repeats the number in short form, 5 where std::to_string would give 5.000000.
      std::snprintf(seconds, sizeof seconds, "%g", o.seek);
      parser.complain(std::string("--seek ") + seconds + ": " + xmkit_error_message(s));
      return none;
    }
  }
  return song;
}

// Control runs from the command line through the checks on its words to prepare(), then to one of
// three ends: the info, the device or a file.
int run(int argc, char** argv) {
  Options o;
  const cli::Parser parser = optionParser(o);
  cli::Parsed parsed = parser.parse(argc, argv);
  // Skipped for --help and --version, which need no module. The first rule broken sets
  // parsed.error, which handleStandard then deals with. --raw with two words passes, as the second
  // word is the output.
  if (parsed.ok() && !parsed.help && !parsed.version) {
    if (parsed.words.empty()) parsed.error = "need a module to play";
    else if (parsed.words.size() > 2) parsed.error = "one module at a time";
    else if (parsed.words.size() == 2 && !o.out.empty()) parsed.error = "an output both as -o and as a second word";
    else if (o.raw && o.out.empty() && parsed.words.size() == 1) parsed.error = "--raw needs an output (-o FILE or -o -)";
  }
  if (const auto status = parser.handleStandard(parsed)) return *status;
  // Relies on the return above: an empty word list has been given an error by then.
  o.in = parsed.words[0];
  if (parsed.words.size() == 2) o.out = parsed.words[1];
  // "-" is standard output and not a file name, so it is not compared. The check comes before
  // anything is rendered, since writing over the input would destroy the module.
  if (!o.out.empty() && o.out != "-" && host::sameFile(o.in, o.out)) {
    parser.complain(o.out + " is the input " + o.in + ": not written over");
    return cli::kUsageStatus;
  }
  auto song = prepare(o, parser);
  if (!song) return cli::kUsageStatus;
  // --info wins over an output: with -o as well, nothing is rendered. The module has still been
  // loaded and any seek made, so a bad --start fails here too.
  if (o.info) {
    printInfo(song.get(), o);
    return 0;
  }
  // An empty o.out is what selects playing. Both calls borrow the song, which is freed when run()
  // returns.
  return o.out.empty() ? playToDevice(song.get(), o) : renderToFile(song.get(), o);
}

}  // namespace
}  // namespace xmrender

int main(int argc, char** argv) {
  host::os::useUtf8Arguments(&argc, &argv);
  host::openClosedStandardDescriptors();
  // A module too big for the memory there is ends with a message, not an abort.
  try {
    return xmrender::run(argc, argv);
  } catch (const std::bad_alloc&) {
    // A plain fputs of a fixed string, as building a std::string for a message could itself run
    // out of memory.
    std::fputs("xmrender: out of memory\n", stderr);
    // The status kAbout lists for a module that cannot be loaded.
    return 2;
  }
}
