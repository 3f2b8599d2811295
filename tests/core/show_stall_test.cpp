// The program stopped for a while (SIGSTOP, then SIGCONT, as Ctrl+Z and fg do) in real time,
// without a sound device or with one: the show and the music both stand for the stall and go on
// together, so a sync that fell due in the stall still reaches the phase that waits for it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "kit/fixtures_xm.h"
#include "show_run.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

constexpr Seconds kStall{1.0};

constexpr double kRowSeconds = 2.5 / 125 * 3;  // speed 3 at 125 BPM
constexpr std::uint32_t kTitleEndRow = 40;     // the 7 that ends the title
constexpr double kTitleEnd = kTitleEndRow * kRowSeconds;

// The show's pictures with a module whose 1 starts the title at once and whose 7 ends it
// 2.4 s later, followed on every row by a 5 (a beat of the cloud scene): a stall across the 7
// that delivered both at once would leave the title waiting for a 7 that never comes again.
// The closing 12, 14, 12 give the show its length (for --seek).
void writeStallShow(const fs::path& dir) {
  xmfix::Song song = xmfix::squareSong(2, 2);
  song.speed = 3;
  constexpr std::uint8_t W = 32;  // the sync command
  xmfix::Pattern& title = song.patterns[0];
  title.at(0, 0, 2) = {0, 0, 0, W, 1};
  title.at(kTitleEndRow, 0, 2) = {0, 0, 0, W, 7};
  for (std::uint32_t row = kTitleEndRow + 1; row < title.rows; ++row) title.at(row, 0, 2) = {0, 0, 0, W, 5};
  xmfix::Pattern& closing = song.patterns[1];
  closing.at(0, 0, 2) = {0, 0, 0, W, 12};
  closing.at(2, 0, 2) = {0, 0, 0, W, 14};
  closing.at(4, 0, 2) = {0, 0, 0, W, 12};
  ts::writeDataFolder(dir, xmfix::build(song));
}

// Waits up to `limit` for `phase` in the log; the phases seen by then.
std::map<std::string, double> waitForPhase(const std::string& log, const std::string& phase, Seconds limit) {
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit);
  auto at = ts::phasesIn(log);
  while (!at.count(phase) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    at = ts::phasesIn(log);
  }
  return at;
}

// The real clock, the clock of a run that seeks ahead (virtual up to the seek time, then real),
// and the real clock with a sound device (SDL's dummy driver) pacing the music: a second's stall half a second before the title's 7 ends the title on that 7, at its
// show time, a second later on the wall clock.
TEST(ShowStall, AStallAcrossASyncShiftsTheShowAndTheMusicTogether) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  const ts::TempDir scratch("stall");
  writeStallShow(scratch.path());
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  const struct {
    double seek;
    bool device;  // SDL's dummy audio driver, else --sound none
  } cases[] = {{0.0, false}, {1.0, false}, {0.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE("seek " + std::to_string(c.seek) + (c.device ? ", sound device" : ", no sound device"));
    const ts::TempDir dir("stall-run");
    const std::string log = dir / "phases.log";
    std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--dir", scratch.str(), "--sound", c.device ? "sdl" : "none"};
    if (c.seek > 0) args.insert(args.end(), {"--seek", std::to_string(c.seek)});
    const pid_t pid = ts::spawn(args, {"DISPLAY=" + x.display(), "DEMO_PHASE_LOG=" + log, "SDL_AUDIODRIVER=dummy"}, -1,
                                dir / "err.txt");
    ASSERT_GT(pid, 0);
    // From the moment the music starts (or the seek time is reached) the show time runs with
    // the wall clock.
    const auto before = waitForPhase(log, "title-fade", Seconds(30));
    const auto seen = Clock::now();
    if (!before.count("music") || !before.count("title-fade")) {
      kill(pid, SIGKILL);
      ts::waitExit(pid, std::chrono::seconds(10));
      FAIL() << "the title never began: " << ts::readAll(dir / "err.txt");
    }
    const double music = before.at("music");
    const double showTimeSeen = std::max(music, c.seek);
    const Seconds stallAt(music + kTitleEnd - 0.5 - showTimeSeen);
    std::this_thread::sleep_until(seen + std::chrono::duration_cast<Clock::duration>(stallAt));
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(kStall);
    kill(pid, SIGCONT);
    const auto after = waitForPhase(log, "cloud", Seconds(4));
    kill(pid, SIGTERM);
    ts::waitExit(pid, std::chrono::seconds(10));
    ASSERT_TRUE(after.count("cloud")) << "the title missed its 7 in the stall";
    // A stall counted as show time would bring the 7 a whole stall later in it. Not held closer:
    // the sound device's pulls, late on a busy machine, set when the 7 is heard (a tenth of a
    // second over these 2.4 s at a load of 60), and the kit's and the show's wake-ups add theirs.
    EXPECT_NEAR(after.at("cloud") - music, kTitleEnd, kStall.count() / 2) << "the show time went on in the stall";
  }
}

}  // namespace
