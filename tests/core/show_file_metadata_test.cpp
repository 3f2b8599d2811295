// What a recorded file says of itself, read back with ffprobe: the title, artist and tool, the
// show's phases as chapters at the times of the show's own phase log, the title picture as the
// cover where the container takes one; and the line that names the file at the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/capture/recording_target.h"
#include "show_run.h"
#include "support/run_program.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

std::string probe(const std::string& file, const std::string& entries) {
  return ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file}).out;
}

struct Chapter {
  double start;
  std::string title;
};

std::vector<Chapter> chaptersOf(const std::string& file) {
  std::istringstream lines(
      ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_chapters", "-of", "csv=p=0", file}).out);
  std::vector<Chapter> chapters;
  // id, time base, start, start time, end, end time, title
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (fields.size() >= 7) chapters.push_back({std::atof(fields[3].c_str()), fields[6]});
  }
  return chapters;
}

TEST(ShowFileMetadata, TitleArtistToolChaptersAndCoverReadBack) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  if (access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const std::vector<std::string> show = {"Title", "Point cloud", "Tunnel", "Interlude", "Greetings", "End picture"};
  const struct {
    const char* file;
    std::vector<std::string> extra;
    double seek;
    std::vector<std::string> chapters;
    bool cover;
  } cases[] = {
      {"whole.mp4", {}, 0, show, true},
      // A phase under way at the seek time starts the file.
      {"late.mkv", {"--seek", "90", "--record-size", "320x240"}, 90, {"Interlude", "Greetings", "End picture"}, true},
      {"late.webm", {"--seek", "160"}, 160, {"Greetings", "End picture"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ts::TempDir out("metadata");
    const std::string file = out / c.file;
    std::vector<std::string> args = {"--fps", "17", "--record", file};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ts::ShowRun run = ts::runShow(args);
    ASSERT_EQ(run.result.status, 75) << run.result.err;
    // The closing line's frame size: the default one, or the one asked for.
    const bool sized = std::find(c.extra.begin(), c.extra.end(), "--record-size") != c.extra.end();
    EXPECT_NE(run.result.err.find(sized ? ", 320x240, " : ", 640x400, "), std::string::npos) << run.result.err;
    EXPECT_EQ(probe(file, "format_tags=title"), "Afterglow\n");
    EXPECT_EQ(probe(file, "format_tags=artist"), "Lumina\n");
    EXPECT_EQ(probe(file, "format_tags=comment").rfind("made by afterglow ", 0), 0u);
    const std::vector<Chapter> chapters = chaptersOf(file);
    std::vector<std::string> titles;
    for (const auto& chapter : chapters) titles.push_back(chapter.title);
    EXPECT_EQ(titles, c.chapters);
    // Each chapter starts when the phase log has its phase, counted from the first picture.
    const char* phases[] = {"title", "cloud", "tunnel", "interlude", "greetings", "end-picture"};
    for (std::size_t i = 1; i < chapters.size(); ++i) {
      const auto at = std::find(show.begin(), show.end(), chapters[i].title) - show.begin();
      EXPECT_NEAR(chapters[i].start, run.at(phases[at]) - c.seek, 1.5 / 17) << chapters[i].title;
    }
    if (!chapters.empty()) {
      EXPECT_EQ(chapters[0].start, 0);
    }
    // The cover: the title picture at 4:3.
    const std::string pictures = probe(file, "stream=width,height:stream_disposition=attached_pic");
    EXPECT_EQ(pictures.find("1600,1200,1") != std::string::npos, c.cover) << pictures;
    // Nothing is left beside it.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(out.path())) files += !entry.path().empty();
    EXPECT_EQ(files, 1);
  }
}

// "Recorded FILE: 2:55.7, 1920x1080, 243 MB": the length the file plays, its size and its bytes.
TEST(ShowFileMetadata, TheClosingLineNamesTheFileItsLengthSizeAndBytes) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  if (access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const ts::TempDir out("closing");
  const std::string file = out / "end.mp4";
  const ts::ShowRun run = ts::runShow({"--record", file, "--seek", "170", "--record-size", "640x480"});
  ASSERT_EQ(run.result.status, 75) << run.result.err;
  std::smatch m;
  const std::string& said = run.result.err;
  ASSERT_TRUE(std::regex_search(said, m, std::regex("(?:^|\n)Recorded (.*): 0:0(\\d\\.\\d), 640x480, (\\d+) MB\n")))
      << said;
  EXPECT_EQ(m[1].str(), file);
  EXPECT_NEAR(std::atof(m[2].str().c_str()), std::atof(probe(file, "format=duration").c_str()), 0.06);
  EXPECT_NEAR(std::atof(m[3].str().c_str()), static_cast<double>(fs::file_size(file)) / 1e6, 1);
}

TEST(ShowFileMetadata, RecordedLineSaysMinutesSecondsAndTenths) {
  const struct {
    double seconds, bytes;
    const char* line;
  } cases[] = {
      {175.687, 243.2e6, "Recorded f.mp4: 2:55.7, 1920x1080, 243 MB"},
      {59.96, 12e6, "Recorded f.mp4: 1:00.0, 1920x1080, 12 MB"},
      {5.04, 1.5e9, "Recorded f.mp4: 0:05.0, 1920x1080, 1.5 GB"},
      {3725.25, 2e9, "Recorded f.mp4: 1:02:05.3, 1920x1080, 2.0 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::recordedLine("f.mp4", c.seconds, 1920, 1080, c.bytes), c.line);
}

}  // namespace
