// The program in real time, in a window of a real X server, with SDL's dummy audio driver.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/sanitizers.h"
#include "show_run.h"
#include "support/x_server.h"

namespace ts = testing_support;

namespace {

bool haveProgram(const char* path) { return access(path, X_OK) == 0; }

TEST(ShowInAWindow, PlaysFastlaneToItsEndInRealTime) {
  if (!haveProgram("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  // A minute and a half of real time; the sanitized build runs the same code paths headless.
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  const std::string log = ts::freshDir("window") + "/phases.log";
  auto r = ts::runProgram({ts::kBuildDir + "/demo", "--raw-console", "fastlane"},
                          {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log},
                          ts::kBuildDir);
  EXPECT_EQ(r.status, 75) << r.err;
  EXPECT_EQ(r.err.find("running headless"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Process killed #105 [Killah 666]"), std::string::npos);
  // The closing phases follow one another on the music's syncs in real time too.
  std::ifstream in(log);
  std::map<std::string, double> at;
  double t;
  std::string name;
  while (in >> t >> name) at[name] = t;
  ASSERT_TRUE(at.count("interlude") && at.count("greetings") && at.count("text-mode"));
  EXPECT_LT(at["interlude"], at["greetings"]);
  EXPECT_LT(at["greetings"], at["end-picture"]);
  EXPECT_LT(at["end-picture"], at["text-mode"]);
}

}  // namespace
