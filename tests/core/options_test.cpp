#include "core/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "show_run.h"

namespace {

struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(words.size()); }
};

std::optional<ProgramOptions> parse(std::vector<std::string> words, std::string* error) {
  static std::vector<std::unique_ptr<Args>> keep;  // the show's argv points into these strings
  keep.push_back(std::make_unique<Args>(std::move(words)));
  return parseProgramOptions(keep.back()->argc(), keep.back()->argv.data(), error);
}

TEST(ProgramOptions, HostOptionsAreTakenOutBeforeTheShowSeesElementOne) {
  std::string error;
  auto o = parse({"demo", "--headless", "--fps", "35", "fastlane", "--snap=1.5,2", "--snap-dir", "out"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->display.fps, 35);
  EXPECT_EQ(o->display.snapSeconds, (std::vector<double>{1.5, 2.0}));
  EXPECT_EQ(o->display.snapDir, "out");
  ASSERT_EQ(o->showArgs.size(), 3u);
  EXPECT_STREQ(o->showArgs[1], "fastlane");
  EXPECT_EQ(o->showArgs[2], nullptr);
}

TEST(ProgramOptions, WordsAfterDoubleDashAreTheShowsEvenWhenTheyLookLikeOptions) {
  std::string error;
  auto o = parse({"demo", "--", "--headless"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->headless);
  ASSERT_EQ(o->showArgs.size(), 3u);
  EXPECT_STREQ(o->showArgs[1], "--headless");
}

TEST(ProgramOptions, SoundAndDisplayChoices) {
  std::string error;
  auto o = parse({"demo", "--sound", "none", "--rate", "48000", "--scaling", "integer", "--scale", "3",
                  "--fullscreen", "--raw-console", "--record", "x.mkv", "--record-size", "1920x1080", "--seek",
                  "12.5", "--dir", "/tmp"},
                 &error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->soundDevice, kit::DeviceChoice::None);
  EXPECT_EQ(o->soundRate, 48000);
  EXPECT_EQ(o->display.scaling, host::Scaling::Integer);
  EXPECT_EQ(o->display.scale, 3);
  EXPECT_TRUE(o->display.fullscreen);
  EXPECT_TRUE(o->rawConsole);
  EXPECT_EQ(o->record, "x.mkv");
  EXPECT_EQ(o->recordWidth, 1920);
  EXPECT_EQ(o->recordHeight, 1080);
  EXPECT_EQ(o->seek, 12.5);
  EXPECT_EQ(o->dir, "/tmp");
}

// Each refusal names the option and says what it takes.
TEST(ProgramOptions, BadOptionsAndValuesAreRefusedWithAMessage) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"demo", "--bogus"}, "unknown option --bogus"},
      {{"demo", "--fps"}, "--fps needs a value"},
      {{"demo", "--fps", "0"}, "(17..1000"},
      {{"demo", "--fps", "16"}, "misses the beats"},
      {{"demo", "--fps", "1001"}, "(17..1000"},
      {{"demo", "--fps", "70x"}, "'70x' (17..1000"},
      {{"demo", "--sound", "oss"}, "(auto, sdl or none)"},
      {{"demo", "--rate", "12"}, "(8000..192000 Hz)"},
      {{"demo", "--snap", "1,,2"}, "between commas"},
      {{"demo", "--snap", "-1"}, "0..86400"},
      {{"demo", "--scaling", "blurry"}, "(sharp, integer or stretch)"},
      {{"demo", "--headless=yes"}, "--headless takes no value"},
      {{"demo", "--record", ""}, "(a file name)"},
      {{"demo", "--snap-dir", ""}, "(a folder)"},
      {{"demo", "--scale", "99"}, "(1..16)"},
      {{"demo", "--record-size", "1921x1080"}, "(WxH, even"},
      {{"demo", "--record-size", "1920"}, "(WxH, even"},
      {{"demo", "--record-size", "100x100"}, "from 160x120"},
      {{"demo", "--seek", "soon"}, "(a show time"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, &error)) << args.back();
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// The lowest rate is one at which a frame comes before the music's shortest sync is over, and
// the help says which it is.
TEST(ProgramOptions, TheLowestRefreshRateSeesEverySyncOfTheMusic) {
  const auto syncs = testing_support::musicSyncs();
  ASSERT_GT(syncs.size(), 1u);
  double shortest = 1e9;
  for (std::size_t i = 0; i + 1 < syncs.size(); ++i)
    if (syncs[i + 1].time > syncs[i].time) shortest = std::min(shortest, syncs[i + 1].time - syncs[i].time);
  EXPECT_LE(1.0 / kMinFps, shortest + 1e-9);
  EXPECT_GT(1.0 / (kMinFps - 1), shortest) << "the music's syncs last longer now: the lowest rate can come down";
  EXPECT_NE(std::string(programUsage()).find(std::to_string(kMinFps) + ".." + std::to_string(kMaxFps)),
            std::string::npos);
  std::string error;
  EXPECT_TRUE(parse({"demo", "--fps", std::to_string(kMinFps)}, &error)) << error;
}

// The build tells the program its version.
TEST(ProgramOptions, VersionIsTheProjectsVersion) {
  const auto r = testing_support::runProgram({testing_support::kBuildDir + "/demo", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "demo " DEMO_VERSION "\n");
}

}  // namespace

namespace {

TEST(ProgramOptions, DashHIsHelpAndTheHelpSaysWhatEachScalingModeDoes) {
  for (const char* word : {"-h", "--help"}) {
    std::string error;
    auto o = parse({"demo", word}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->help) << word;
  }
  std::string error;
  auto o = parse({"demo", "--", "-h"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->help);
  const std::string usage = programUsage();
  for (const char* mode : {"sharp    ", "integer  ", "stretch  "}) EXPECT_NE(usage.find(mode), std::string::npos) << mode;
}

}  // namespace
