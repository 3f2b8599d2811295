// The program in real time, in a window of a real X server, with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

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
  auto r = ts::runProgram({ts::kBuildDir + "/afterglow", "--raw-console", "--dir", scratch.str(), "fastlane"},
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

// No sound device (none there at all, or an ALSA device that cannot be opened): one line of the
// program's own says the show plays silently, and nothing else reaches standard error (ALSA's
// library would say eight lines of its own).
TEST(ShowInAWindow, WithoutASoundDeviceOneLineSaysItPlaysSilently) {
  if (!haveProgram("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  const ts::TempDir scratch("silent");
  writeShortShow(scratch.path());
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  const struct {
    const char* what;
    std::vector<std::string> env;
  } cases[] = {
      {"an ALSA device that is not there", {"SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:99,0"}},
      {"no audio driver at all", {"SDL_AUDIODRIVER=none-such"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = c.env;
    env.push_back("DISPLAY=" + x.display());
    const std::string err = scratch / "err.txt";
    const pid_t pid = ts::spawn({ts::kBuildDir + "/afterglow", "--dir", scratch.str(), "fastlane"}, env, -1, err);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 2000 && ts::readAll(err).find("silently") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGTERM);
    EXPECT_EQ(ts::waitExit(pid, std::chrono::seconds(20)), 85);
    const std::string said = ts::readAll(err);
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("playing silently"), std::string::npos) << said;
  }
}

}  // namespace
