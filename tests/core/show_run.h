#pragma once
// Running the whole show in virtual time and reading what it left behind: the console
// transcript, the phase log, snapshots, and the music's sync events as xmrender lists them.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kit/fixtures_xm.h"
#include "support/run_program.h"
#include "support/show_timeline.h"
#include "support/temp_dir.h"

namespace testing_support {

inline const std::string kBuildDir = DEMO_BUILD_DIR;
constexpr double kFrame = 1.0 / 70;

struct Phase {
  double time;
  std::string name;
};

struct ShowRun {
  ProgramResult result;
  std::vector<Phase> phases;
  TempDir folder{"show"};  // the snapshots and the phase log, gone with the run
  std::string snapDir = folder.str();

  double at(const std::string& name) const {
    for (const auto& p : phases)
      if (p.name == name) return p.time;
    return NAN;
  }
};

inline ShowRun runShow(std::vector<std::string> args, const std::string& dir = kBuildDir,
                       std::vector<std::string> env = {}) {
  ShowRun run;
  const std::string log = run.snapDir + "/phases.log";
  std::vector<std::string> argv = {kBuildDir + "/afterglow", "--headless", "--snap-dir", run.snapDir};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("DEMO_PHASE_LOG=" + log);
  run.result = runProgram(argv, env, dir);
  std::ifstream in(log);
  Phase p;
  while (in >> p.time >> p.name) run.phases.push_back(p);
  return run;
}

// The phase log of a run (DEMO_PHASE_LOG): each phase's first time.
inline std::map<std::string, double> phasesIn(const std::string& log) {
  std::ifstream in(log);
  std::map<std::string, double> at;
  double t;
  std::string name;
  while (in >> t >> name) at.emplace(name, t);
  return at;
}

// The sound device's log of a window run (DEMO_PULL_LOG): its open, then each pull, with the
// show time and the clock's stamp (seconds) it was made at and the frames of the stream it took.
struct Pull {
  std::string kind;  // "open", "pull", or "paused" (silence, nothing taken)
  double time = 0, stamp = 0;
  long long frames = 0;
};

inline std::vector<Pull> pullsIn(const std::string& log) {
  std::ifstream in(log);
  std::vector<Pull> pulls;
  Pull p;
  while (in >> p.kind >> p.time >> p.stamp >> p.frames) pulls.push_back(p);
  return pulls;
}

inline std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A data folder in `dir` with the build's pictures and the module `xm`.
inline void writeDataFolder(const std::filesystem::path& dir, const std::vector<std::uint8_t>& xm) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "data");
  for (const auto& entry : fs::directory_iterator(kBuildDir + "/data"))
    if (entry.path().extension() == ".pcx") fs::copy_file(entry.path(), dir / "data" / entry.path().filename());
  std::ofstream(dir / "data" / "zemba.xm", std::ios::binary)
      .write(reinterpret_cast<const char*>(xm.data()), static_cast<std::streamsize>(xm.size()));
}

using Sync = show_timeline::SyncEvent;

// The sync events of the default music, in the order they happen, once through the song.
inline std::vector<Sync> musicSyncs(const std::vector<std::string>& extra = {}) {
  const TempDir scratch("syncs");
  std::vector<std::string> argv = {kBuildDir + "/xmrender", kBuildDir + "/data/zemba.xm", scratch / "out.wav",
                                   "--syncs", "--rate", "44100"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return show_timeline::parseSyncs(runProgram(argv).err);  // xmrender's lines are on standard error
}

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool ok() const { return width > 0; }
  const std::uint8_t* px(int x, int y) const { return &rgb[(y * width + x) * 3]; }
};

inline Image readPng(const std::string& path) {
  Image img;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
  image.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) return Image{};
  img.width = static_cast<int>(image.width);
  img.height = static_cast<int>(image.height);
  return img;
}

constexpr double kShortShowRowSeconds = 2.5 / 125 * 3;  // speed 3 at 125 BPM
constexpr std::uint32_t kShortShowLastRow = 52;         // the closing 12

// The show's pictures with a module that reaches its end in a few seconds from the skip word's
// position 9: 12 ends the interlude, fifteen 13s on new rows build the greetings, 14 brings the
// end picture and 12 ends the show. A new note on every row makes no stretch of its sound like
// another. A higher `speed` (ticks a row) plays it slower.
inline void writeShortShow(const std::filesystem::path& dir, std::uint8_t speed = 3) {
  xmfix::Song song = xmfix::squareSong(2, 2);
  song.speed = speed;
  song.orders = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr std::uint8_t W = 32;  // the sync command
  xmfix::Pattern& closing = song.patterns[1];
  closing.at(8, 0, 2) = {0, 0, 0, W, 12};
  for (std::uint32_t i = 0; i < 15; ++i) closing.at(12 + 2 * i, 0, 2) = {0, 0, 0, W, 13};
  closing.at(44, 0, 2) = {0, 0, 0, W, 14};
  closing.at(kShortShowLastRow, 0, 2) = {0, 0, 0, W, 12};
  for (std::uint32_t row = 0; row < 64; ++row) closing.at(row, 1, 2) = {std::uint8_t(30 + row * 7 % 41), 1, 0, 0, 0};
  writeDataFolder(dir, xmfix::build(song));
}

inline std::string snapName(double seconds) {
  char name[64];
  std::snprintf(name, sizeof name, "snap-%.3f.png", seconds);
  return name;
}

}  // namespace testing_support
