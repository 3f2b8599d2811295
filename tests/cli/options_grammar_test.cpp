/*
 * Pins down how command lines are read: which texts count as numbers, how options and plain words
 * are told apart, what a refusal says and how the help is laid out. The parser tests share
 * Program, whose parser writes into the fields beside it, so a parse shows both in the returned
 * Parsed and in those fields. Refusals and help are compared whole, so a change of wording has to
 * be made here too.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Numbers are the whole text, decimal and finite: whatever strtod or atoi would half-take is refused.
TEST(CliNumbers, OnlyWholeFiniteDecimalTextInRangeIsTaken) {
  // Both readers get the range -1000..1000, so 1001 is refused for its size alone, while 1.5, 1e2
  // and 1. pass as numbers but not as integers.
  const struct {
    const char* text;
    bool integer, number;
  } cases[] = {
      {"12", true, true},      {"-3", true, true},       {"0", true, true},        {"1.5", false, true},
      {".5", false, true},     {"1e2", false, true},     {"", false, false},       {" 1", false, false},
      {"1 ", false, false},    {"+1", false, false},     {"0x10", false, false},   {"12abc", false, false},
      {"nan", false, false},   {"NaN", false, false},    {"-nan", false, false},   {"inf", false, false},
      {"-inf", false, false},  {"Infinity", false, false}, {"1e999", false, false}, {"99999999999999999999", false, false},
      {"1001", false, false},  {"-1001", false, false},  {"1.", false, true},      {"-.5", false, true},
      {"2E-1", false, true},   {".", false, false},      {"-", false, false},      {"1e", false, false},
      {"1e+", false, false},   {"1e5x", false, false},   {"--1", false, false},    {"1..2", false, false},
      {"1,5", false, false},   {"0x1p3", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(cli::parseInteger(c.text, -1000, 1000).has_value(), c.integer);
    EXPECT_EQ(cli::parseNumber(c.text, -1000, 1000).has_value(), c.number);
  }
  // Both limits belong to the range, and 1000.001 is not rounded back into it.
  EXPECT_EQ(cli::parseInteger("-1000", -1000, 1000), -1000);
  EXPECT_EQ(cli::parseInteger("1000", -1000, 1000), 1000);
  EXPECT_EQ(cli::parseNumber("1000", -1000, 1000), 1000.0);
  EXPECT_FALSE(cli::parseNumber("1000.001", -1000, 1000));
  EXPECT_FALSE(cli::parseNumber("-1000.001", -1000, 1000));
}

// The parser is bound to the fields of this very object, so a Program must stay in place from its
// construction to its last parse.
struct Program {
  bool loud = false;
  int count = 3;
  double seconds = 0;
  double gain = 0;
  std::string out;
  std::string mode = "a";
  std::string note;
  cli::Parser parser{{"prog", "prog [options] WORD...", "Does a thing.", {{0, "done"}, {7, "a thing went\nwrong"}}, "notes"}};
  // The help lists the options in the order they are added here, after --help and --version, which
  // the parser brings itself.
  Program() {
    parser.flag("-l, --loud", loud, "be loud");
    parser.integer("--count", "N", count, 1, 9, "how many");
    // The last text replaces the bare range in a refusal: (seconds, 0..60) here, against (1..9)
    // for --count.
    parser.number("--seconds", "S", seconds, 0, 60, "how long", "seconds, 0..60");
    parser.text("-o, --output", "FILE", out, "where to\nwrite");
    parser.number("--gain", "DB", gain, -20, 20, "how much louder");
    parser.choice<std::string>("--mode", "M", mode, {{"a", "a"}, {"b", "b"}, {"c", "c"}}, "which mode");
    parser.text("--a-long-option-name", "NOTE", note, "too long for the column");
  }
};

// The pointers lead into the strings of words, so that vector has to outlive the result unchanged.
// Callers pass words.size() as the count, which leaves out the closing null.
std::vector<char*> argvOf(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

TEST(CliParser, ValuesJoinedOrApartAndWordsInOrder) {
  Program p;
  // A value may be joined to a short option, as in -oout.wav. The -- ends the options, so --count
  // and -x after it are plain words; it is itself left out of parsed.words, as is the program's
  // name.
  std::vector<std::string> words = {"prog", "one", "--count=4", "--seconds", "2.5", "-oout.wav", "-", "--mode", "c",
                                    "-l", "--gain", "-3.5", "--", "--count", "-x"};
  auto argv = argvOf(words);
  const cli::Parsed parsed = p.parser.parse(int(words.size()), argv.data());
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(p.count, 4);
  EXPECT_EQ(p.seconds, 2.5);
  EXPECT_EQ(p.gain, -3.5);  // a range below zero takes a negative number given apart
  EXPECT_EQ(p.out, "out.wav");
  EXPECT_EQ(p.mode, "c");
  EXPECT_TRUE(p.loud);
  EXPECT_FALSE(parsed.help || parsed.version);
  EXPECT_EQ(std::vector<std::string>(parsed.words.begin(), parsed.words.end()),
            (std::vector<std::string>{"one", "-", "--count", "-x"}));
  // The same Program is parsed again: the later --output replaces the x from -o, and the name ends
  // at the first equals sign, so the value is y=z.
  std::vector<std::string> apart = {"prog", "-o", "x", "--output=y=z", "--loud"};
  auto argv2 = argvOf(apart);
  ASSERT_TRUE(p.parser.parse(int(apart.size()), argv2.data()).ok());
  EXPECT_EQ(p.out, "y=z");
  // A lone dash is a value (standard output, for a program that takes it).
  std::vector<std::string> dash = {"prog", "--output", "-"};
  auto argv3 = argvOf(dash);
  ASSERT_TRUE(p.parser.parse(int(dash.size()), argv3.data()).ok());
  EXPECT_EQ(p.out, "-");
}

TEST(CliParser, RefusalsNameTheOptionAndWhatItTakes) {
  // The range of --gain reaches below zero, so -30 is taken as its value and fails on the range.
  // The range of --seconds starts at 0, so -1 after it counts as a missing value.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--x=1"}, "unknown option --x"},
      {{"-x"}, "unknown option -x"},
      {{"-lx"}, "unknown option -lx"},
      {{"--count"}, "option --count needs a value"},
      {{"-o"}, "option -o needs a value"},
      {{"--count", "--loud"}, "option --count needs a value, not --loud (--count=VALUE for one that begins with -)"},
      {{"--seconds", "-1"}, "option --seconds needs a value, not -1 (--seconds=VALUE for one that begins with -)"},
      {{"--gain", "-l"}, "option --gain needs a value, not -l (--gain=VALUE for one that begins with -)"},
      {{"--gain", "-30"}, "bad value for --gain: '-30' (-20..20)"},
      {{"--loud=yes"}, "option --loud takes no value"},
      {{"--help=1"}, "option --help takes no value"},
      {{"--count", "10"}, "bad value for --count: '10' (1..9)"},
      {{"--count=nan"}, "bad value for --count: 'nan' (1..9)"},
      {{"--seconds", "inf"}, "bad value for --seconds: 'inf' (seconds, 0..60)"},
      {{"--seconds=nan"}, "bad value for --seconds: 'nan' (seconds, 0..60)"},
      {{"--mode", "d"}, "bad value for --mode: 'd' (a, b or c)"},
      {{"--output="}, "bad value for --output: '' (not empty)"},
  };
  for (const auto& [args, message] : cases) {
    Program p;
    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), args.begin(), args.end());
    auto argv = argvOf(words);
    EXPECT_EQ(p.parser.parse(int(words.size()), argv.data()).error, message);
  }
}

TEST(CliParser, HelpListsEveryOptionAlignedAndTheExitStatuses) {
  Program p;
  const std::string help = p.parser.help();
  // The widest entry with its description beside it is -o, --output FILE: 2 + 17 characters and 2
  // spaces put the descriptions at column 21, counted from 0. The NOTE entry takes 27, so its
  // description drops to the next line.
  EXPECT_EQ(help,
            "usage: prog [options] WORD...\n"
            "Does a thing.\n"
            "\n"
            "options:\n"
            "  -h, --help         show this help and exit\n"
            "  --version          show the version and exit\n"
            "  -l, --loud         be loud\n"
            "  --count N          how many\n"
            "  --seconds S        how long\n"
            "  -o, --output FILE  where to\n"
            "                     write\n"
            "  --gain DB          how much louder\n"
            "  --mode M           which mode\n"
            "  --a-long-option-name NOTE\n"
            "                     too long for the column\n"
            "\n"
            "notes\n"
            "\n"
            "exit status:\n"
            "  0   done\n"
            "  7   a thing went\n"
            "      wrong\n");
  std::vector<std::string> words = {"prog", "--version", "-h"};
  auto argv = argvOf(words);
  // The -h is still read after --version: neither ends the parse, and the caller sees both.
  const auto parsed = p.parser.parse(3, argv.data());
  EXPECT_TRUE(parsed.help && parsed.version);
  EXPECT_EQ(p.parser.version(), "prog " DEMO_VERSION "\n");
}

}  // namespace
