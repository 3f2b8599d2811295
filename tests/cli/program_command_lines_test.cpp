// Every program of the project answers the same command lines the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string kBuildDir = DEMO_BUILD_DIR;

struct ProgramCase {
  const char* name;
  const char* valueOption;                   // one that takes a value; empty: none
  std::vector<const char*> numericOptions;   // every option whose value is a number
};

const ProgramCase kPrograms[] = {
    {"afterglow", "--record", {"--seek", "--fps", "--snap", "--rate", "--record-fps", "--scale", "--record-size"}},
    {"xmrender", "--rate", {"--rate", "--seconds", "--loops", "--start"}},
    {"pcxview", "--size", {"--size"}},
    {"mkdata", "", {}},
};

struct Expect {
  std::vector<std::string> args;
  int status;
  std::string out;  // what standard output begins with
  std::string err;  // what standard error begins with
};

std::vector<Expect> casesFor(const ProgramCase& p) {
  const std::string name = p.name;
  std::vector<Expect> cases = {
      {{"--help"}, 0, "usage: " + name + " ", ""},
      {{"-h"}, 0, "usage: " + name + " ", ""},
      {{"--version"}, 0, name + " " DEMO_VERSION "\n", ""},
      {{"--x=1"}, 2, "", name + ": unknown option --x\nusage: " + name},
      {{"--bogus"}, 2, "", name + ": unknown option --bogus\nusage: " + name},
      {{"-q"}, 2, "", name + ": unknown option -q\n"},
      {{"--version=2"}, 2, "", name + ": option --version takes no value\n"},
  };
  if (*p.valueOption) cases.push_back({{p.valueOption}, 2, "", name + ": option " + p.valueOption + " needs a value\n"});
  // NaN and infinity in their spellings, for every option that takes a number.
  for (const char* option : p.numericOptions)
    for (const char* value : {"nan", "inf", "-inf", "Infinity", "1e999"})
      cases.push_back({{std::string(option) + "=" + value}, 2, "",
                       name + ": bad value for " + option + ": '" + value + "' ("});
  return cases;
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

TEST(ProgramCommandLines, EveryProgramTakesHelpVersionAndRefusesTheSameWays) {
  for (const auto& program : kPrograms) {
    for (const auto& c : casesFor(program)) {
      std::string shown = program.name;
      for (const auto& a : c.args) shown += " " + a;
      SCOPED_TRACE(shown);
      // In an empty folder of its own, which a refused command line leaves empty.
      testing_support::TempDir dir("cli");
      ASSERT_TRUE(dir.ok());
      std::vector<std::string> argv = {kBuildDir + "/" + program.name};
      argv.insert(argv.end(), c.args.begin(), c.args.end());
      const auto r = testing_support::runProgram(argv, {"MIXER_SOUND=none", "SDL_VIDEODRIVER=dummy"}, dir.str());
      EXPECT_EQ(r.status, c.status);
      EXPECT_TRUE(startsWith(r.out, c.out)) << r.out;
      EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
      EXPECT_EQ(c.status == 0 ? r.err : r.out, "") << "the other stream";
      if (c.args[0] == "--help") {
        EXPECT_NE(r.out.find("\nexit status:\n  0   "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n  2   "), std::string::npos) << r.out;
      }
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the program made files in its folder";
    }
  }
}

}  // namespace
