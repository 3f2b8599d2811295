// The program in real time, in a window of a real X server, with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "kit/fixtures_xm.h"
#include "show_run.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

bool haveProgram(const char* path) { return access(path, X_OK) == 0; }

constexpr double kRowSeconds = 2.5 / 125 * 3;  // speed 3 at 125 BPM
constexpr std::uint32_t kLastRow = 52;         // the closing 12

// The show's pictures with a module that reaches its end in a few seconds from the skip word's
// position 9: 12 ends the interlude, fifteen 13s on new rows build the greetings, 14 brings the
// end picture and 12 ends the show.
void writeShortShow(const fs::path& dir) {
  xmfix::Song song = xmfix::squareSong(2, 2);
  song.speed = 3;
  song.orders = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  constexpr std::uint8_t W = 32;  // the sync command
  xmfix::Pattern& closing = song.patterns[1];
  closing.at(8, 0, 2) = {0, 0, 0, W, 12};
  for (std::uint32_t i = 0; i < 15; ++i) closing.at(12 + 2 * i, 0, 2) = {0, 0, 0, W, 13};
  closing.at(44, 0, 2) = {0, 0, 0, W, 14};
  closing.at(kLastRow, 0, 2) = {0, 0, 0, W, 12};
  ts::writeDataFolder(dir, xmfix::build(song));
}

TEST(ShowInAWindow, PlaysFastlaneToItsEndInRealTime) {
  if (!haveProgram("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  // The sanitized build runs the same code paths headless.
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  const ts::TempDir scratch("window");
  writeShortShow(scratch.path());
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  const std::string log = scratch / "phases.log";
  const auto started = std::chrono::steady_clock::now();
  auto r = ts::runProgram({ts::kBuildDir + "/demo", "--raw-console", "--dir", scratch.str(), "fastlane"},
                          {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log});
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Process killed #105 [Killah 666]"), std::string::npos);
  // The music set the pace on the wall clock: no sooner than its closing 12 plays.
  EXPECT_GE(took.count(), kLastRow * kRowSeconds * 0.9);
  // The closing phases follow one another on the music's syncs in real time too.
  auto at = ts::phasesIn(log);
  ASSERT_TRUE(at.count("interlude") && at.count("greetings") && at.count("text-mode"));
  EXPECT_LT(at["interlude"], at["greetings"]);
  EXPECT_LT(at["greetings"], at["end-picture"]);
  EXPECT_LT(at["end-picture"], at["text-mode"]);
}

}  // namespace
