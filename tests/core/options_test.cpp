/*
 * Checks how afterglow sorts its command line into host options and words for the show. Several
 * tests call parseProgramOptions in this process through parse, which keeps the argument strings
 * alive, and look at the filled ProgramOptions or the error text. Others run the built program for
 * its exit status and output streams. The rest hold the help against what it describes: the
 * refresh limits, the exit statuses and the scaling modes.
 */
#include "core/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "show_run.h"

namespace {

// Owns the argument strings together with the pointer array made from them. The pointers are taken
// only after the strings have reached their final place in words, so words must not change
// afterwards, and a copy of an Args would still point into the strings of the first one.
struct Args {
  std::vector<std::string> words;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> w) : words(std::move(w)) {
    for (auto& s : words) argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  // Counts the words without the null that closes argv, as main's argc does.
  int argc() const { return static_cast<int>(words.size()); }
};

// The list only grows, so showArgs of an earlier result stays readable after later calls. Each
// Args sits on the heap and keeps its address when the list is enlarged.
std::optional<ProgramOptions> parse(std::vector<std::string> words, std::string* error) {
  static std::vector<std::unique_ptr<Args>> keep;  // the show's argv points into these strings
  keep.push_back(std::make_unique<Args>(std::move(words)));
  return parseProgramOptions(keep.back()->argc(), keep.back()->argv.data(), error);
}

TEST(ProgramOptions, HostOptionsAreTakenOutBeforeTheShowSeesElementOne) {
  std::string error;
  auto o = parse({"afterglow", "--headless", "--fps", "35", "fastlane", "--snap=1.5,2", "--snap-dir", "out"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->headless);
  EXPECT_EQ(o->display.fps, 35);
  EXPECT_EQ(o->display.snapSeconds, (std::vector<double>{1.5, 2.0}));
  EXPECT_EQ(o->display.snapDir, "out");
  // The count of 3 includes the closing null: program name, fastlane, null. The values given
  // apart, 35 and out, have gone with their options.
  ASSERT_EQ(o->showArgs.size(), 3u);
  EXPECT_STREQ(o->showArgs[1], "fastlane");
  EXPECT_EQ(o->showArgs[2], nullptr);
}

TEST(ProgramOptions, WordsAfterDoubleDashAreTheShowsEvenWhenTheyLookLikeOptions) {
  std::string error;
  // The -- is dropped as well, which is why --headless lands in element 1 and not 2.
  auto o = parse({"afterglow", "--", "--headless"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->headless);
  ASSERT_EQ(o->showArgs.size(), 3u);
  EXPECT_STREQ(o->showArgs[1], "--headless");
}

TEST(ProgramOptions, SoundAndDisplayChoices) {
  std::string error;
  // The loudness range lies wholly below zero, so -14 is accepted as a word of its own; --seek,
  // whose range starts at 0, would take -1 there for a missing value.
  auto o = parse({"afterglow", "--sound", "none", "--rate", "48000", "--scaling", "integer", "--scale", "3",
                  "--fullscreen", "--raw-console", "--record", "x.mkv", "--record-size", "1920x1080", "--seek",
                  "12.5", "--dir", "/tmp", "--record-fps", "60", "--record-quality", "small",
                  "--record-loudness", "-14"},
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
  EXPECT_EQ(o->recordFps, 60);
  EXPECT_EQ(o->recordQuality, host::RecordQuality::Small);
  EXPECT_EQ(o->recordLoudness, -14.0);
  EXPECT_EQ(o->seek, 12.5);
  EXPECT_EQ(o->dir, "/tmp");
}

// Each refusal names the option and says what it takes.
TEST(ProgramOptions, BadOptionsAndValuesAreRefusedWithAMessage) {
  // Each text is only a part of the message, looked up with find. A frame rate of 16 has a message
  // of its own about the beats, while 0 gets the plain range. A word such as -inf or -0x10 is no
  // negative number here, so it counts as a missing value; nan joined with an equals sign does
  // reach the value check.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"afterglow", "--bogus"}, "unknown option --bogus"},
      {{"afterglow", "--fps"}, "--fps needs a value"},
      {{"afterglow", "--fps", "0"}, "(17..1000"},
      {{"afterglow", "--fps", "16"}, "misses the beats"},
      {{"afterglow", "--fps", "1001"}, "(17..1000"},
      {{"afterglow", "--fps", "70x"}, "'70x' (17..1000"},
      {{"afterglow", "--sound", "oss"}, "(auto, sdl or none)"},
      {{"afterglow", "--rate", "12"}, "(8000..192000 Hz)"},
      {{"afterglow", "--snap", "1,,2"}, "between commas"},
      {{"afterglow", "--snap=-1"}, "0..86400"},
      {{"afterglow", "--scaling", "blurry"}, "(sharp, integer or stretch)"},
      {{"afterglow", "--headless=yes"}, "--headless takes no value"},
      {{"afterglow", "--record", ""}, "(a file name)"},
      {{"afterglow", "--snap-dir", ""}, "(a folder)"},
      {{"afterglow", "--scale", "99"}, "(1..16)"},
      {{"afterglow", "--record-size", "1921x1080"}, "(WxH, even"},
      {{"afterglow", "--record-size", "1920"}, "(WxH, even"},
      {{"afterglow", "--record-size", "100x100"}, "from 160x120"},
      {{"afterglow", "--seek", "soon"}, "(a show time"},
      {{"afterglow", "--record-quality", "best"}, "(lossless, high, medium or small)"},
      {{"afterglow", "--record-loudness=-14dB"}, "'-14dB' (an integrated loudness in LUFS, -60..-5)"},
      {{"afterglow", "--record-loudness", "-inf"}, "--record-loudness needs a value, not -inf"},
      {{"afterglow", "--record-loudness=nan"}, "'nan' (an integrated loudness"},
      {{"afterglow", "--record-loudness", "-0x10"}, "needs a value, not -0x10"},
      {{"afterglow", "-x"}, "unknown option -x"},
      {{"afterglow", "-v", "fastlane"}, "unknown option -v"},
      {{"afterglow", "--record", "--headless"}, "--record needs a value, not --headless"},
      {{"afterglow", "--seek", "-1"}, "--seek needs a value, not -1"},
  };
  for (const auto& [args, message] : cases) {
    std::string error;
    EXPECT_FALSE(parse(args, &error)) << args.back();
    EXPECT_NE(error.find(message), std::string::npos) << error;
    // The message has to stay on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

// Every value an option takes in a range or a size, at both ends of each range and just outside
// them, on each side of a size: a limit moved by one, or the two sides of a size swapped, fails.
TEST(ProgramOptions, EveryRangeIsTakenAtBothEndsAndRefusedJustOutside) {
  // Sizes run from 160x120 to 7680x4320 in even numbers, so 158 and 7682 are the nearest widths
  // outside, and 161 fails for being odd. 4320x7680 catches swapped sides: its width would pass,
  // but its height is over 4320.
  const struct {
    const char* option;
    const char* value;
    bool taken;
  } cases[] = {
      {"--fps", "16", false},          {"--fps", "17", true},
      {"--fps", "1000", true},         {"--fps", "1001", false},
      {"--record-fps", "0", false},    {"--record-fps", "1", true},
      {"--record-fps", "1000", true},  {"--record-fps", "1001", false},
      {"--scale", "0", false},         {"--scale", "1", true},
      {"--scale", "16", true},         {"--scale", "17", false},
      {"--rate", "7999", false},       {"--rate", "8000", true},
      {"--rate", "192000", true},      {"--rate", "192001", false},
      {"--seek", "0", true},           {"--seek", "86400", true},
      {"--seek", "86400.01", false},   {"--snap", "0", true},
      {"--snap", "86400", true},       {"--snap", "86400.01", false},
      {"--snap", "0,86400", true},     {"--snap", "0,86400.01", false},
      {"--record-size", "160x120", true},   {"--record-size", "158x120", false},
      {"--record-size", "160x118", false},  {"--record-size", "7680x4320", true},
      {"--record-size", "7682x4320", false}, {"--record-size", "7680x4322", false},
      {"--record-size", "4320x7680", false}, {"--record-size", "161x120", false},
      {"--record-size", "160x121", false},
      {"--record-loudness", "-60.1", false}, {"--record-loudness", "-60", true},
      {"--record-loudness", "-5", true},     {"--record-loudness", "-4.9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    std::string error;
    const auto o = parse({"afterglow", c.option, c.value}, &error);
    EXPECT_EQ(o.has_value(), c.taken) << error;
    // A refusal must also name the option, so that a case cannot pass because something else on
    // the line was refused.
    if (!c.taken) {
      EXPECT_NE(error.find(c.option), std::string::npos) << error;
    }
  }
  // What is taken is what was given.
  std::string error;
  const auto low = parse({"afterglow", "--fps", "17", "--scale", "1", "--rate", "8000", "--record-size", "160x120"}, &error);
  const auto high =
      parse({"afterglow", "--fps", "1000", "--scale", "16", "--rate", "192000", "--record-size", "7680x4320"}, &error);
  ASSERT_TRUE(low && high) << error;
  // The rate is optional and may be dereferenced here because both command lines give --rate.
  EXPECT_EQ(std::vector<int>({low->display.fps, low->display.scale, *low->soundRate, low->recordWidth, low->recordHeight}),
            std::vector<int>({17, 1, 8000, 160, 120}));
  EXPECT_EQ(
      std::vector<int>({high->display.fps, high->display.scale, *high->soundRate, high->recordWidth, high->recordHeight}),
      std::vector<int>({1000, 16, 192000, 7680, 4320}));
}

// The program itself: a refused option ends it with status 2 before the show, its message on
// standard error with the usage.
TEST(ProgramOptions, ARefusedOptionEndsTheProgramWithStatus2) {
  // The first list spells out its type because the loop deduces the element type from it; the bare
  // lists after it are then converted.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"-x"}, {"--record", "--headless"}, {"--fps", "16"}}) {
    // The refused words follow a valid --dir, so the refusal has to come from them.
    std::vector<std::string> argv = {testing_support::kBuildDir + "/afterglow", "--dir", testing_support::kBuildDir};
    argv.insert(argv.end(), words.begin(), words.end());
    const auto r = testing_support::runProgram(argv);
    EXPECT_EQ(r.status, 2) << words[0];
    EXPECT_EQ(r.out, "") << "the show started";
    EXPECT_NE(r.err.find("afterglow: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage: afterglow"), std::string::npos) << r.err;
  }
}

// The lowest rate is one at which a frame comes before the music's shortest sync is over, and
// the help says which it is.
TEST(ProgramOptions, TheLowestRefreshRateSeesEverySyncOfTheMusic) {
  const auto syncs = testing_support::musicSyncs();
  ASSERT_GT(syncs.size(), 1u);
  double shortest = 1e9;
  // A sync lasts until the next one, so the last has no length. Syncs at the same time are
  // skipped, since a gap of 0 would ask for an endless frame rate.
  for (std::size_t i = 0; i + 1 < syncs.size(); ++i)
    if (syncs[i + 1].time > syncs[i].time) shortest = std::min(shortest, syncs[i + 1].time - syncs[i].time);
  // With a lowest rate of 17 a frame lasts 1/17 s, about 58.8 ms, and must fit into the shortest
  // sync; the 62.5 ms of 16 frames a second must not. The two checks hold the limit from both
  // sides, and 1e-9 allows for rounding when the lengths are equal.
  EXPECT_LE(1.0 / kMinFps, shortest + 1e-9);
  EXPECT_GT(1.0 / (kMinFps - 1), shortest) << "the music's syncs last longer now: the lowest rate can come down";
  EXPECT_NE(std::string(programHelp()).find(std::to_string(kMinFps) + ".." + std::to_string(kMaxFps)),
            std::string::npos);
  std::string error;
  EXPECT_TRUE(parse({"afterglow", "--fps", std::to_string(kMinFps)}, &error)) << error;
}

// The build tells the program its version.
TEST(ProgramOptions, VersionIsTheProjectsVersion) {
  const auto r = testing_support::runProgram({testing_support::kBuildDir + "/afterglow", "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "afterglow " DEMO_VERSION "\n");
}


// The exit statuses the help lists are the ones the show ends with: killProcess exits with the
// first letter of its message, and these are the messages it is given.
TEST(ProgramOptions, TheHelpListsTheStatusesTheShowEndsWith) {
  const std::string help = programHelp();
  // K is 75 in ASCII, so the first pair looks for a help line with 75 and the words for the normal
  // end. Changing the first letter of a message changes the exit status, and the help must follow.
  const std::pair<const char*, const char*> ends[] = {
      {"Killah 666", "the show's normal end"},
      {"User break", "user break"},
      {"MIXER load failed", "the music is missing or cannot be loaded or played"},
      {"Something's really fishy with your config, mista!", "the sound kit cannot start"},
      {"Out of memory", "out of memory"},
  };
  for (const auto& [message, words] : ends) {
    // The newline in front ties the number to the start of a line, and two spaces follow because
    // these statuses have two digits.
    const std::string line = "\n  " + std::to_string(int(message[0])) + "  " + words;
    EXPECT_NE(help.find(line), std::string::npos) << line;
  }
}

}  // namespace

namespace {

TEST(ProgramOptions, DashHIsHelpAndTheHelpSaysWhatEachScalingModeDoes) {
  for (const char* word : {"-h", "--help"}) {
    std::string error;
    auto o = parse({"afterglow", word}, &error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->help) << word;
  }
  std::string error;
  // After -- even -h is a word for the show, so the parse succeeds without asking for help.
  auto o = parse({"afterglow", "--", "-h"}, &error);
  ASSERT_TRUE(o) << error;
  EXPECT_FALSE(o->help);
  const std::string usage = programHelp();
  // The padding brings each name to 9 characters, the width of its column, so a mere mention such
  // as "sharp, integer or stretch" does not satisfy the search.
  for (const char* mode : {"sharp    ", "integer  ", "stretch  "}) EXPECT_NE(usage.find(mode), std::string::npos) << mode;
}

}  // namespace
