// --record-loudness: the recording's sound brought to the integrated loudness asked for, as
// ffmpeg's EBU R 128 meter reads it, with its true peak under -1 dBTP; the gain comes from the
// whole show's mix, so a recording that seeks has the whole recording's sound from its moment on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "show_run.h"
#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/wav_samples.h"

namespace ts = testing_support;

namespace {

struct Meter {
  double integrated = 0, truePeak = 0;
};

// ffmpeg's ebur128 summary of a file's sound.
Meter ebur128(const std::string& file) {
  const auto r = ts::runProgram({"/usr/bin/ffmpeg", "-nostdin", "-nostats", "-i", file, "-map", "0:a", "-af",
                                 "ebur128=peak=true", "-f", "null", "-"});
  const std::string& said = r.err;
  Meter m;
  const auto summary = said.rfind("Summary:");
  EXPECT_NE(summary, std::string::npos) << said;
  if (summary == std::string::npos) return m;
  m.integrated = std::atof(said.c_str() + said.find("I:", summary) + 2);
  m.truePeak = std::atof(said.c_str() + said.find("Peak:", summary) + 5);
  return m;
}

TEST(ShowLoudness, TheRecordingIsAtTheLoudnessAskedForAndASeekingOneHasTheSameSound) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  if (access("/usr/bin/ffmpeg", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const ts::TempDir dir("loudness");
  // Raw files at the fewest frames a second the show takes: the sound is what is looked at.
  const auto record = [&](const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "--fps", "17",
                                     "--record", dir / name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = ts::runProgram(argv);
    EXPECT_EQ(r.status, 75) << name << ": " << r.err;
    std::remove((dir / (name + ".y4m")).c_str());
    return r.err;
  };
  for (const char* target : {"-14", "-23"}) {
    SCOPED_TRACE(std::string("--record-loudness ") + target);
    const std::string said = record("whole", {"--record-loudness", target});
    EXPECT_NE(said.find(std::string("sound at ") + target + ".0 LUFS"), std::string::npos) << said;
    const Meter m = ebur128(dir / "whole.wav");
    EXPECT_NEAR(m.integrated, std::atof(target), 0.5);
    EXPECT_LT(m.truePeak, -1.0);
  }
  // The -23 recording is the last: a seek to the greetings, at the same loudness, has its sound.
  const std::vector<std::int16_t> whole = ts::wavSamples(dir / "whole.wav");
  record("seek", {"--record-loudness=-23", "--seek", "150.5"});
  const std::vector<std::int16_t> seeked = ts::wavSamples(dir / "seek.wav");
  ASSERT_FALSE(seeked.empty());
  ASSERT_LE(seeked.size(), whole.size());
  EXPECT_TRUE(std::equal(seeked.begin(), seeked.end(), whole.end() - static_cast<long>(seeked.size())));
}

}  // namespace
