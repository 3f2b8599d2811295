/*
 * Declares the program's command line and turns an argument vector into a ProgramOptions.
 * programParser binds the options to fields by reference, so parsing itself fills the struct, and
 * the words left over go through showArguments to the show. readProgramOptions prints help,
 * version or a refusal and gives a status, while parseProgramOptions hands a refusal back as text.
 * programHelp and programVersion bind the declarations to a struct that is thrown away.
 */
#include "core/options.h"

#include <string_view>

#include "host/host.h"

namespace {

// "WxH", each even (4:2:0 video) and in a range players and encoders take.
bool parseFrameSize(const std::string& text, int& width, int& height) {
  // The split is at the first 'x', so "640x480x2" leaves "480x2" as the height, which parseInteger
  // refuses. 1920x1080 passes, 1921x1080 fails as odd, and a refusal leaves width and height as
  // they were.
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  const auto w = cli::parseInteger(std::string_view(text).substr(0, x), 160, 7680);
  const auto h = cli::parseInteger(std::string_view(text).substr(x + 1), 120, 4320);
  if (!w || !h || *w % 2 != 0 || *h % 2 != 0) return false;
  width = int(*w);
  height = int(*h);
  return true;
}

// Seconds in 24 hours, the upper bound for --seek and --snap; their texts below spell out 86400
// and must change with it.
constexpr double kLongestShowTime = 86400;

// The times gather in a list of their own and join out only once every item has passed, so "5,x"
// adds nothing. Times already in out stay.
bool parseSnapList(const std::string& text, std::vector<double>& out) {
  std::vector<double> times;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    // At the last item comma is npos, and substr cuts the huge count to the end of the text.
    // "1,,2" and "1," yield an empty item, which is no number and is refused.
    const auto seconds = cli::parseNumber(std::string_view(text).substr(start, comma - start), 0, kLongestShowTime);
    if (!seconds) return false;
    times.push_back(*seconds);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  out.insert(out.end(), times.begin(), times.end());
  return true;
}

// 75, 79 and 85 are the codes of 'K', 'O' and 'U', the first letters of the messages given to
// killProcess, so rewording such a message can change its exit status and this list.
const cli::About kAbout = {
    "afterglow",
    "afterglow [options] [fastlane]",
    "Plays Afterglow, a real-time audiovisual show in the 1990s tradition (320x200, 256 colours,\n"
    "tracker music), in a window with sound, headless, or into a video file. The word fastlane\n"
    "skips to the interlude.",
    {{0, "--help or --version"},
     {2, "an option or value it cannot take, said before the show"},
     {host::kRecordingFailed, "a recording or a snapshot could not be written"},
     {75, "the show's normal end"},
     {77, "the music is missing or cannot be loaded or played"},
     {79, "out of memory"},
     {83, "the sound kit cannot start with its settings"},
     {85, "user break: Esc, Ctrl+Q, the window closed, Ctrl+C, SIGTERM or SIGHUP"}},
    "keys: Esc or Ctrl+Q stops the show, F12 or Print Screen saves a screenshot in the\n"
    "current directory, Alt+Enter or F11 toggles fullscreen, Pause pauses; other keys go to the show."};

// What the show sees: element 0, the remaining words, nullptr.
std::vector<char*> showArguments(int argc, char** argv, const std::vector<char*>& words) {
  // "afterglow --seek 10 fastlane" gives {argv[0], "fastlane", nullptr}: size 3, of which demoMain
  // passes 2 as argc. The pointers are argv's own, so argv must outlive the result.
  std::vector<char*> args{argc > 0 ? argv[0] : const_cast<char*>("afterglow")};
  args.insert(args.end(), words.begin(), words.end());
  args.push_back(nullptr);
  return args;
}

}  // namespace

// The takers keep references into o, so o must stay alive and in place while the parser is used.
// Returning p by value is fine, as no taker refers to p.
cli::Parser programParser(ProgramOptions& o) {
  cli::Parser p(kAbout);
  host::DisplayOptions& d = o.display;
  p.flag("--headless", o.headless, "no window, virtual clock, silent sound");
  p.text("--record", "FILE", o.record,
         "record the show (.mkv, .mp4, .webm, .mov... through ffmpeg, else FILE.y4m + FILE.wav)", "a file name");
  p.custom("--record-size", "WxH", "recording frame size, e.g. 1920x1080: the picture sharp and 4:3 on black",
           "WxH, even numbers from 160x120 to 7680x4320",
           [&o](const std::string& v) { return parseFrameSize(v, o.recordWidth, o.recordHeight); });
  p.integer("--record-fps", "N", o.recordFps, 1, kMaxFps,
            "recording frame rate, 1..1000 (default: the refresh rate), e.g. 60:\neach frame the picture shown at its time",
            "1.." + std::to_string(kMaxFps) + " frames a second");
  p.choice<host::RecordQuality>("--record-quality", "Q", o.recordQuality,
                                {{"lossless", host::RecordQuality::Lossless}, {"high", host::RecordQuality::High},
                                 {"medium", host::RecordQuality::Medium}, {"small", host::RecordQuality::Small}},
                                "lossless, high (default), medium or small");
  // The range lies below zero, so the value may be given apart, as in "--record-loudness -14".
  // Left out, the optional stays empty and demoMain sets no gain.
  p.number("--record-loudness", "LUFS", o.recordLoudness, -60, -5,
           "the recording's sound at this integrated loudness (e.g. -14 for\nvideo sites), its true peak at most -1 dBTP (default: as it is)",
           "an integrated loudness in LUFS, -60..-5");
  p.number("--seek", "T", o.seek, 0, kLongestShowTime, "start at show time T seconds (run there silently, then play on)",
           "a show time in seconds, 0..86400");
  p.custom("--snap", "S[,S...]", "write a PNG of the picture at each of these show times (seconds)",
           "show times in seconds, 0..86400, between commas",
           [&d](const std::string& v) { return parseSnapList(v, d.snapSeconds); });
  p.text("--snap-dir", "DIR", d.snapDir, "where the snapshots go, made when missing (default: the current directory)",
         "a folder");
  // At 17 frames a second a frame lasts 58.8 ms, under the 60 ms sync; at 16 it lasts 62.5 ms and
  // can step over one.
  p.integer("--fps", "N", d.fps, kMinFps, kMaxFps,
            "emulated display refresh rate, 17..1000 (default 70); the scenes\n"
            "look at the music once a frame, and below 17 frames a second\n"
            "they miss its shortest syncs (60 ms) and lose their beat",
            std::to_string(kMinFps) + ".." + std::to_string(kMaxFps) +
                ": at fewer frames a second the show misses the beats of its music");
  p.integer("--scale", "N", d.scale, 1, 16, "initial window size as a multiple of 320x240");
  p.choice<host::Scaling>("--scaling", "MODE", d.scaling,
                          {{"sharp", host::Scaling::Sharp}, {"integer", host::Scaling::Integer},
                           {"stretch", host::Scaling::Stretch}},
                          "how the picture fills the window:\n"
                          "  sharp    4:3, as large as fits, square pixel edges (default)\n"
                          "  integer  every pixel the same whole block of screen pixels\n"
                          "           (the tallest that fits, from square to 4:3 blocks:\n"
                          "           5x6 is exactly 4:3, 3x3 fills 1366x768)\n"
                          "  stretch  the whole window, square pixel edges");
  p.flag("--fullscreen", d.fullscreen, "start in desktop fullscreen (Alt+Enter or F11 toggles)");
  // T is the optional itself, so an absent --sound stays distinct from a spoken "auto".
  p.choice<std::optional<kit::DeviceChoice>>(
      "--sound", "auto|sdl|none", o.soundDevice,
      {{"auto", kit::DeviceChoice::Auto}, {"sdl", kit::DeviceChoice::Sdl}, {"none", kit::DeviceChoice::None}},
      "sound output (default auto)");
  p.integer("--rate", "HZ", o.soundRate, kit::kMinRate, kit::kMaxRate, "mixing rate (default 44100)",
            std::to_string(kit::kMinRate) + ".." + std::to_string(kit::kMaxRate) + " Hz");
  p.flag("--raw-console", o.rawConsole, "write the console's code page 437 bytes as they are");
  p.text("--dir", "DIR", o.dir,
         "the folder holding data/ (default: the current directory\nwhen it has data/, else the program's own folder, else\n../share/afterglow from it, where an install puts it)",
         "a folder");
  return p;
}

std::string programVersion() {
  ProgramOptions options;
  std::string version = programParser(options).version();
  while (!version.empty() && version.back() == '\n') version.pop_back();
  return version;
}

std::string programHelp() {
  ProgramOptions options;
  return programParser(options).help();
}

// error must not be null, since a refusal writes through it; on success it is left alone.
std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv, std::string* error) {
  ProgramOptions options;
  const cli::Parsed parsed = programParser(options).parse(argc, argv);
  if (!parsed.ok()) {
    *error = parsed.error;
    return std::nullopt;
  }
  options.help = parsed.help;
  options.version = parsed.version;
  options.showArgs = showArguments(argc, argv, parsed.words);
  return options;
}

// showArgs is filled only when no status is returned. With a status, options may be partly
// written, so the caller ends at once, as demoMain does.
std::optional<int> readProgramOptions(int argc, char** argv, ProgramOptions& options) {
  const cli::Parser parser = programParser(options);
  const cli::Parsed parsed = parser.parse(argc, argv);
  if (const auto status = parser.handleStandard(parsed)) return status;
  options.showArgs = showArguments(argc, argv, parsed.words);
  return std::nullopt;
}
