// The program in real time, in a window of a real X server, with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>

#include "show_run.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

bool haveProgram(const char* path) { return access(path, X_OK) == 0; }

constexpr double kRowSeconds = ts::kShortShowRowSeconds;
constexpr std::uint32_t kLastRow = ts::kShortShowLastRow;
using ts::writeShortShow;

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
