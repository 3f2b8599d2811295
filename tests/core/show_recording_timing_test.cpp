// Matroska and WebM read back with ffprobe: the first sound heard and the first picture both at
// the file's start, and the frames at the show's rate (the track's frame duration 1/70 s, or
// that of the rate asked for).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "show_run.h"
#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace ts = testing_support;

namespace {

std::string probe(const std::vector<std::string>& what, const std::string& file) {
  std::vector<std::string> args = {"/usr/bin/ffprobe", "-v", "error"};
  args.insert(args.end(), what.begin(), what.end());
  args.insert(args.end(), {"-of", "csv=p=0", file});
  return ts::runProgram(args).out;
}

TEST(ShowRecordingTiming, SoundAndPictureStartTogetherAtTheShowsFrameRate) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  if (access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const struct {
    const char* file;
    std::vector<std::string> extra;
    const char* rate;
  } cases[] = {
      {"show.webm", {}, "70/1"},
      {"show60.webm", {"--record-fps", "60"}, "60/1"},
      {"show.mkv", {}, "70/1"},
      {"sized.mkv", {"--record-size", "320x240"}, "70/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ts::TempDir out("timing");
    std::vector<std::string> args = {"--record", out / c.file, "--seek", "172"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ts::ShowRun run = ts::runShow(args);
    ASSERT_EQ(run.result.status, 75) << run.result.err;
    const std::string file = out / c.file;
    // The track's frame duration, which ffprobe gives as the rate.
    EXPECT_EQ(probe({"-select_streams", "v:0", "-show_entries", "stream=r_frame_rate,avg_frame_rate"}, file),
              std::string(c.rate) + "," + c.rate + "\n");
    // The first frame decoded of each (the sound's after the samples its codec drops).
    for (const char* stream : {"v:0", "a:0"})
      EXPECT_EQ(probe({"-select_streams", stream, "-read_intervals", "%+#1", "-show_entries", "frame=pts_time"}, file)
                    .substr(0, 8),
                "0.000000")
          << stream;
  }
}

}  // namespace
