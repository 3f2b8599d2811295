#pragma once
// The host options of the program, taken out of the argument vector before the show sees it.
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "host/capture/encoder_settings.h"
#include "host/pc/machine.h"
#include "kit/kit_settings.h"

// Refresh rates the show follows its music at. The scenes look at the music's sync state once a
// frame, so a frame must come before the music's shortest sync is over: 60 ms, one row at
// speed 3 and 125 BPM. Below 17 frames a second the point cloud misses beats and never ends.
constexpr int kMinFps = 17;
constexpr int kMaxFps = 1000;

struct ProgramOptions {
  bool help = false;
  bool version = false;
  bool headless = false;
  std::string record;  // output file of a recording, empty: none
  int recordWidth = 0, recordHeight = 0;  // --record-size; 0: the default 640x400
  int recordFps = 0;                      // --record-fps; 0: the refresh rate
  host::RecordQuality recordQuality = host::RecordQuality::High;  // --record-quality
  std::optional<double> recordLoudness;   // --record-loudness: integrated loudness in LUFS
  std::optional<double> seek;             // --seek: show time to start at
  host::DisplayOptions display;
  std::optional<kit::DeviceChoice> soundDevice;
  std::optional<int> soundRate;
  bool rawConsole = false;
  std::string dir;
  std::vector<char*> showArgs;  // what the show sees: element 0, the remaining words, nullptr
};

// The program's command line, declared into `options`: the parser writes there as it reads.
cli::Parser programParser(ProgramOptions& options);

// Parses argv. On a bad option or value returns nothing and sets `error` to a one-line message.
std::optional<ProgramOptions> parseProgramOptions(int argc, char** argv, std::string* error);
std::string programHelp();
// The program and its version as --version says them ("afterglow 1.2.0"), for what it writes.
std::string programVersion();
// The program's start: parses argv into `options`; for --help, --version or a refused command
// line prints what is owed and gives the status to end with at once.
std::optional<int> readProgramOptions(int argc, char** argv, ProgramOptions& options);
