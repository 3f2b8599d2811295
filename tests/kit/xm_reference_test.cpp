// Our render of every corpus module against openmpt123 (the reference) and xmp: the song's
// duration, and the loudness envelope (RMS of the mono mix in 10 ms windows). Runs only where
// both players are installed; renders are cached in the build directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kit/xm_test_util.h"
#include "support/corpus.h"
#include "support/sanitizers.h"

namespace fs = std::filesystem;

namespace {

// Both players are asked for this rate too. That keeps the windows equal: 22050 / 100 rounds down
// to 220 frames, slightly under 10 ms, and against 441 frames at 44100 the envelopes would drift
// apart by about 0.2 s in 100 s.
constexpr std::uint32_t kRate = 22050;

bool installed(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// The player is part of the file name, so song.xm gives song.openmpt123.wav and song.xmp.wav. The
// rate is not, so renders made at another rate must be deleted by hand.
std::string cached(const std::string& module, const char* player) {
  const std::string name = fs::path(module).stem().string() + "." + player + ".wav";
  return xmtest::cachedRender(name, [&](const std::string& out) {
    // Wrapped in a string to compare text, not pointers. Any other player name gets the xmp
    // command.
    if (std::string(player) == "openmpt123")
      return "openmpt123 --batch --quiet --samplerate " + std::to_string(kRate) +
             " --channels 1 --no-float --filter 2 --force -o '" + out + "' '" + module + "'";
    return "xmp -q --nocmd -f " + std::to_string(kRate) + " -m -i linear -o '" + out + "' '" + module + "'";
  });
}

std::vector<std::string> corpusModules() { return corpus::names("xm"); }

class ReferenceTest : public ::testing::TestWithParam<std::string> {};

TEST_P(ReferenceTest, DurationAndLoudnessFollowTheReference) {
  if (!installed("openmpt123") || !installed("xmp")) GTEST_SKIP() << "openmpt123 and xmp not installed";
  ASSERT_TRUE(corpus::present("xm/" + GetParam())) << "corpus file missing: xm/" << GetParam();
  const std::string path = (corpus::dir() / "xm" / GetParam()).string();
  if (kSanitizedBuild && fs::file_size(path) > 150000) GTEST_SKIP() << "heavy module, skipped under ASan";

  auto module = xmtest::load(path);
  ASSERT_TRUE(module);
  // Without an explicit limit, renderOnce stops at 900 s.
  xmtest::Render ours = xmtest::renderOnce(*module, kRate);
  xmtest::Wav mpt = xmtest::readWav(cached(path, "openmpt123"));
  xmtest::Wav xmp = xmtest::readWav(cached(path, "xmp"));
  ASSERT_TRUE(mpt.ok && xmp.ok) << "reference renders failed";

  const double ourSeconds = double(ours.frames) / kRate;
  const double refSeconds = double(mpt.mono.size()) / mpt.rate;
  auto refEnv = xmtest::rmsEnvelope(mpt.mono, mpt.rate / 100);
  double ourScore = xmtest::correlation(xmtest::rmsEnvelope(ours.mono, kRate / 100), refEnv);
  // xmp is scored against the same envelope, to show how far another player strays on this module.
  double xmpScore = xmtest::correlation(xmtest::rmsEnvelope(xmp.mono, xmp.rate / 100), refEnv);
  std::printf("figures %s duration %.3f ref %.3f corr %.3f xmp %.3f\n", GetParam().c_str(), ourSeconds,
              refSeconds, ourScore, xmpScore);
  RecordProperty("correlation", std::to_string(ourScore));
  EXPECT_NEAR(ourSeconds, refSeconds, 0.25);
  // 0.93 passes where xmp scores 0.90 but fails where it scores 0.94; from 0.95 up, xmp does not
  // matter.
  EXPECT_TRUE(ourScore >= 0.95 || ourScore >= xmpScore)
      << "envelope correlation " << ourScore << ", xmp scores " << xmpScore;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReferenceTest, ::testing::ValuesIn(corpusModules()),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores here and needs
                           // unique names, so two files that differ only in punctuation, such as
                           // a-b.xm and a_b.xm, would clash.
                           std::string n = fs::path(info.param).stem().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
