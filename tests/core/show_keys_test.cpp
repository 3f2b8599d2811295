// Keys at show times (DEMO_KEYS, typed by the machine's keyboard on the virtual clock): each one
// changes the show as the PC's keyboard did. A key ends the title waits (not the fade between
// them, and it stays in the buffer, so one key ends both); the tunnel's start throws one waiting
// key away, so a key from the title or the cloud leaves the tunnel and all after it as they were,
// and a second one ends the tunnel before its first frame; a key in the tunnel ends it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "show_run.h"

namespace ts = testing_support;

namespace {

// Show times in the title, the cloud, the tunnel, the interlude and the greetings.
const std::vector<double> kShots = {2.5, 20, 60, 61, 61.5, 90, 100, 120};

std::string joined(const std::vector<double>& times) {
  std::string all;
  for (double t : times) all += (all.empty() ? "" : ",") + std::to_string(t);
  return all;
}

TEST(ShowKeys, AKeyAtAShowTimeChangesTheShowAsTheKeyboardDid) {
  const ts::ShowRun plain = ts::runShow({"--dir", ts::kBuildDir, "--snap", joined(kShots)});
  ASSERT_EQ(plain.result.status, 75) << plain.result.err;
  constexpr double kFade = 192.0 / 64;  // the title's fade: 192 ticks of the 64 Hz timer
  const double fadeEnds = plain.at("title-shown");
  const struct {
    const char* what;
    const char* keys;
    std::map<std::string, double> moved;  // phases at other times than without keys
    std::vector<double> changed;          // shots that differ from the plain run's
  } cases[] = {
      {"in the first title wait: the fade starts, then the cloud at once", "1:Space",
       {{"title-fade", 1}, {"title-shown", 1 + kFade}, {"cloud", 1 + kFade}}, {2.5, 20}},
      {"during the fade: the fade runs in full, then the cloud at once", "5:Enter", {{"cloud", fadeEnds}}, {20}},
      {"in the second title wait: the cloud", "8:KeyA", {{"cloud", 8}}, {20}},
      {"two in the title: the second ends the tunnel before its first frame", "1:Space,2:KeyB",
       {{"title-fade", 1}, {"title-shown", 1 + kFade}, {"cloud", 1 + kFade}, {"interlude", plain.at("tunnel")}},
       {2.5, 20, 60, 61, 61.5}},
      {"in the cloud: thrown away at the tunnel's start", "30:Space", {}, {}},
      {"in the tunnel: the interlude", "60:Digit1", {{"interlude", 60}}, {61, 61.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::ShowRun keyed = ts::runShow({"--dir", ts::kBuildDir, "--snap", joined(kShots)}, ts::kBuildDir,
                                          {std::string("DEMO_KEYS=") + c.keys});
    ASSERT_EQ(keyed.result.status, 75) << keyed.result.err;
    ASSERT_EQ(keyed.phases.size(), plain.phases.size());
    for (const auto& phase : plain.phases) {
      const auto moved = c.moved.find(phase.name);
      if (moved == c.moved.end()) {
        EXPECT_DOUBLE_EQ(keyed.at(phase.name), phase.time) << phase.name;
      } else {
        // At the first refresh from the key on (a tick of the timer for the fade's end).
        EXPECT_GE(keyed.at(phase.name), moved->second - 1.0 / 64) << phase.name;
        EXPECT_LT(keyed.at(phase.name), moved->second + 1.0 / 64) << phase.name;
      }
    }
    for (double t : kShots) {
      const bool changed = std::find(c.changed.begin(), c.changed.end(), t) != c.changed.end();
      const bool same = ts::readAll(keyed.snapDir + "/" + ts::snapName(t)) == ts::readAll(plain.snapDir + "/" + ts::snapName(t));
      EXPECT_NE(same, changed) << "the picture at " << t << " s";
    }
  }
}

// The interlude a key brings in the tunnel is the one the music brings, from its own start on.
TEST(ShowKeys, AKeyInTheTunnelBringsTheInterludeAsItsSyncDoes) {
  const double keyAt = 60;
  const ts::ShowRun plain = ts::runShow({"--dir", ts::kBuildDir});
  ASSERT_EQ(plain.result.status, 75) << plain.result.err;
  const double interlude = plain.at("interlude");
  const std::vector<double> after = {0.5, 1.0, 3.0};
  std::vector<double> plainShots, keyedShots;
  for (double d : after) {
    plainShots.push_back(interlude + d);
    keyedShots.push_back(keyAt + d);
  }
  const ts::ShowRun music = ts::runShow({"--dir", ts::kBuildDir, "--snap", joined(plainShots)});
  const ts::ShowRun keyed = ts::runShow({"--dir", ts::kBuildDir, "--snap", joined(keyedShots)}, ts::kBuildDir,
                                        {"DEMO_KEYS=60:Space"});
  ASSERT_EQ(keyed.result.status, 75) << keyed.result.err;
  EXPECT_DOUBLE_EQ(keyed.at("interlude"), keyAt);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::string shot = ts::readAll(keyed.snapDir + "/" + ts::snapName(keyedShots[i]));
    EXPECT_FALSE(shot.empty());
    EXPECT_TRUE(shot == ts::readAll(music.snapDir + "/" + ts::snapName(plainShots[i])))
        << after[i] << " s into the interlude";
  }
}

// A DEMO_KEYS the program cannot read is said before the show, as a wrong option is.
TEST(ShowKeys, KeysItCannotReadAreRefusedBeforeTheShow) {
  const auto r = ts::runProgram({ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "fastlane"},
                                {"DEMO_KEYS=1:Space,soon:KeyA"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_NE(r.err.find("afterglow: DEMO_KEYS: \"soon:KeyA\""), std::string::npos) << r.err;
}

}  // namespace
