#include "core/options.h"

#include <charconv>
#include <cstring>

namespace {

bool parseInt(const std::string& text, int min, int max, int& out) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || value < min || value > max) return false;
  out = value;
  return true;
}

bool parseSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !(value >= 0) || value > 86400) return false;
  out = value;
  return true;
}

// "WxH", each even (4:2:0 video) and in a range players and encoders take.
bool parseFrameSize(const std::string& text, int& width, int& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return false;
  int w = 0, h = 0;
  if (!parseInt(text.substr(0, x), 160, 7680, w) || !parseInt(text.substr(x + 1), 120, 4320, h)) return false;
  if (w % 2 != 0 || h % 2 != 0) return false;
  width = w;
  height = h;
  return true;
}

bool parseSnapList(const std::string& text, std::vector<double>& out) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    double seconds = 0;
    if (!parseSeconds(text.substr(start, comma - start), seconds)) return false;
    out.push_back(seconds);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

const char* programUsage() {
  return "usage: afterglow [options] [fastlane]\n"
         "  -h, --help             show this help and exit\n"
         "  --version              show the version and exit\n"
         "  --headless             no window, virtual clock, silent sound\n"
         "  --record FILE          record the show (.mkv, .mp4, .webm, .mov... through ffmpeg, else FILE.y4m + FILE.wav)\n"
         "  --record-size WxH      recording frame size, e.g. 1920x1080: the picture sharp and 4:3 on black\n"
         "  --record-fps N         recording frame rate, 1..1000 (default: the refresh rate), e.g. 60:\n"
         "                         each frame the picture shown at its time\n"
         "  --record-quality Q     lossless, high (default), medium or small\n"
         "  --seek T               start at show time T seconds (run there silently, then play on)\n"
         "  --snap S[,S...]        write a PNG of the picture at each of these show times (seconds)\n"
         "  --snap-dir DIR         where the snapshots go, made when missing (default: the current directory)\n"
         "  --fps N                emulated display refresh rate, 17..1000 (default 70); the scenes\n"
         "                         look at the music once a frame, and below 17 frames a second\n"
         "                         they miss its shortest syncs (60 ms) and lose their beat\n"
         "  --scale N              initial window size as a multiple of 320x240\n"
         "  --scaling MODE         how the picture fills the window:\n"
         "                           sharp    4:3, as large as fits, square pixel edges (default)\n"
         "                           integer  every pixel the same whole block of screen pixels\n"
         "                                    (5x6 is exactly 4:3, smaller blocks come near it)\n"
         "                           stretch  the whole window, square pixel edges\n"
         "  --fullscreen           start in desktop fullscreen (Alt+Enter or F11 toggles)\n"
         "  --sound auto|sdl|none  sound output (default auto)\n"
         "  --rate HZ              mixing rate (default 44100)\n"
         "  --raw-console          write the console's code page 437 bytes as they are\n"
         "  --dir DIR              the folder holding data/ (default: the current directory\n"
         "                         when it has data/, else the program's own folder)\n"
         "keys: Esc or Ctrl+Q stops the show, F12 or Print Screen saves a screenshot in the\n"
         "current directory, Alt+Enter or F11 toggles fullscreen; other keys go to the show\n";
}

std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv, std::string* error) {
  ProgramOptions options;
  options.showArgs.push_back(argc > 0 ? argv[0] : const_cast<char*>("afterglow"));
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!optionsEnded && arg == "-h") {
      options.help = true;
      continue;
    }
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      options.showArgs.push_back(argv[i]);
      continue;
    }
    // The show's own word never begins with a dash: "-x" or "-v" is a mistyped option, not a
    // word to play the whole show on.
    if (arg[1] != '-') {
      *error = "unknown option " + arg;
      return std::nullopt;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    if (const auto eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    auto value = [&](std::string& out) -> bool {
      if (inlineValue) {
        out = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        *error = "option " + name + " needs a value";
        return false;
      }
      // No value begins with a dash: "--record --headless" lacks the file name.
      const std::string next = argv[i + 1];
      if (next.size() > 1 && next[0] == '-') {
        *error = "option " + name + " needs a value, not " + next + " (" + name + "=VALUE for one that begins with -)";
        return false;
      }
      out = argv[++i];
      return true;
    };
    // Every refusal says what the option takes.
    auto bad = [&](const std::string& v, const std::string& wanted) {
      *error = "bad value for " + name + ": '" + v + "' (" + wanted + ")";
      return std::nullopt;
    };
    auto flag = [&](bool& target) -> bool {
      if (inlineValue) {
        *error = "option " + name + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    std::string v;
    if (name == "--help") {
      if (!flag(options.help)) return std::nullopt;
    } else if (name == "--version") {
      if (!flag(options.version)) return std::nullopt;
    } else if (name == "--headless") {
      if (!flag(options.headless)) return std::nullopt;
    } else if (name == "--fullscreen") {
      if (!flag(options.display.fullscreen)) return std::nullopt;
    } else if (name == "--raw-console") {
      if (!flag(options.rawConsole)) return std::nullopt;
    } else if (name == "--record") {
      if (!value(v)) return std::nullopt;
      if (v.empty()) return bad(v, "a file name");
      options.record = v;
    } else if (name == "--record-size") {
      if (!value(v)) return std::nullopt;
      if (!parseFrameSize(v, options.recordWidth, options.recordHeight))
        return bad(v, "WxH, even numbers from 160x120 to 7680x4320");
    } else if (name == "--record-fps") {
      if (!value(v)) return std::nullopt;
      if (!parseInt(v, 1, kMaxFps, options.recordFps)) return bad(v, "1.." + std::to_string(kMaxFps) + " frames a second");
    } else if (name == "--record-quality") {
      if (!value(v)) return std::nullopt;
      const auto quality = host::parseRecordQuality(v);
      if (!quality) return bad(v, "lossless, high, medium or small");
      options.recordQuality = *quality;
    } else if (name == "--seek") {
      if (!value(v)) return std::nullopt;
      double seconds = 0;
      if (!parseSeconds(v, seconds)) return bad(v, "a show time in seconds, 0..86400");
      options.seek = seconds;
    } else if (name == "--snap") {
      if (!value(v)) return std::nullopt;
      if (!parseSnapList(v, options.display.snapSeconds)) return bad(v, "show times in seconds, 0..86400, between commas");
    } else if (name == "--snap-dir") {
      if (!value(v)) return std::nullopt;
      if (v.empty()) return bad(v, "a folder");
      options.display.snapDir = v;
    } else if (name == "--fps") {
      if (!value(v)) return std::nullopt;
      if (!parseInt(v, kMinFps, kMaxFps, options.display.fps))
        return bad(v, std::to_string(kMinFps) + ".." + std::to_string(kMaxFps) +
                          ": at fewer frames a second the show misses the beats of its music");
    } else if (name == "--scale") {
      if (!value(v)) return std::nullopt;
      if (!parseInt(v, 1, 16, options.display.scale)) return bad(v, "1..16");
    } else if (name == "--scaling") {
      if (!value(v)) return std::nullopt;
      if (v == "sharp") options.display.scaling = host::Scaling::Sharp;
      else if (v == "integer") options.display.scaling = host::Scaling::Integer;
      else if (v == "stretch") options.display.scaling = host::Scaling::Stretch;
      else return bad(v, "sharp, integer or stretch");
    } else if (name == "--sound") {
      if (!value(v)) return std::nullopt;
      options.soundDevice = kit::parseDeviceChoice(v);
      if (!options.soundDevice) return bad(v, "auto, sdl or none");
    } else if (name == "--rate") {
      if (!value(v)) return std::nullopt;
      options.soundRate = kit::parseRate(v);
      if (!options.soundRate) return bad(v, std::to_string(kit::kMinRate) + ".." + std::to_string(kit::kMaxRate) + " Hz");
    } else if (name == "--dir") {
      if (!value(v)) return std::nullopt;
      if (v.empty()) return bad(v, "a folder");
      options.dir = v;
    } else {
      *error = "unknown option " + name;
      return std::nullopt;
    }
  }
  options.showArgs.push_back(nullptr);
  return options;
}
