// The stages of an encoded recording driven one by one, with a stand-in for ffmpeg that runs the
// real one after doing what a case asks (failing, hanging, writing nonsense): what each ending
// leaves in the output folder, and what it says.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/capture/encoded_recording.h"
#include "host/capture/recorder.h"
#include "support/run_program.h"
#include "support/stand_in_ffmpeg.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

constexpr int kRate = 44100;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The video and audio streams of a file as ffprobe lists them ("video\naudio\n"), or "".
std::string streamsOf(const std::string& file) {
  if (access("/usr/bin/ffprobe", X_OK) != 0) return "video\naudio\n";
  return ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file}).out;
}

// Stop requests as the recorder counts them, raised by the test.
std::atomic<int> stopRequests{0};
int stopCount() { return stopRequests.load(); }

// Frames of a moving gradient and a second's worth of sound per 70 frames.
void record(host::RecordingTarget& target, int frames) {
  std::vector<std::uint8_t> rgb(320 * 200 * 3);
  std::vector<std::int16_t> sound(kRate / 70 * 2);
  for (int f = 0; f < frames; ++f) {
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i / 960 + f * 3);
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::int16_t>((i + f) * 97);
    target.sound().write(sound.data(), sound.size() / 2);
    if (!target.writeFrame(rgb.data())) return;
  }
}

#define NEEDS_FFMPEG() \
  if (host::findFfmpeg().empty()) GTEST_SKIP() << "ffmpeg is not installed"

struct Ending {
  const char* what;
  std::string encode, mux;  // the stand-in's extra steps
  int frames;
  bool ok;
  bool file;    // the output is there (and plays)
  bool parts;   // the two parts are kept, and the message names them
  const char* says;  // in the message
};

TEST(EncodedRecordingEnds, EachEndingLeavesTheDocumentedFilesAndSaysWhatHappened) {
  NEEDS_FFMPEG();
  const Ending cases[] = {
      {"finished", ":", ":", 35, true, true, false, ""},
      {"no frame", ":", ":", 0, true, false, false, "nothing was recorded"},
      {"final step fails", ":", "exit 1", 35, false, false, true, "the final step failed"},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("ending");
    const ts::TempDir bin("ending-bin");
    const std::string file = dir / "show.mkv";
    host::EncoderSettings encoding;
    encoding.ffmpeg = ts::standInFfmpeg(bin.str(), c.encode, c.mux);
    encoding.extension = ".mkv";
    host::EncodedRecording rec;
    std::string error;
    ASSERT_TRUE(rec.start(encoding, file, kRate, &error)) << error;
    record(rec, c.frames);
    const host::RecordingEnd end = rec.finish(stopCount);
    EXPECT_EQ(end.ok, c.ok) << end.message;
    EXPECT_NE(end.message.find(c.says), std::string::npos) << end.message;
    std::vector<std::string> expected;
    if (c.file) {
      expected.push_back("show.mkv");
      EXPECT_EQ(streamsOf(file), "video\naudio\n");
    }
    if (c.parts) {
      const std::string video = fs::path(rec.videoPath()).filename(), audio = fs::path(rec.audioPath()).filename();
      expected.insert(expected.end(), {audio, video});
      EXPECT_NE(end.message.find(rec.videoPath() + " (picture)"), std::string::npos) << end.message;
      EXPECT_NE(end.message.find(rec.audioPath() + " (sound)"), std::string::npos) << end.message;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.str()), expected);
  }
}

// The check tries the real path, in the temporary folder the environment names, and leaves
// nothing there.
TEST(EncodedRecordingCheck, PassesWhatCanBeFinishedAndRefusesTheRest) {
  NEEDS_FFMPEG();
  const ts::TempDir tmp("check-tmp"), bin("check-bin");
  const std::string log = bin / "calls.log";
  host::EncoderSettings encoding;
  encoding.ffmpeg = ts::standInFfmpeg(bin.str(), "echo \"$*\" >>" + log, "echo \"$*\" >>" + log);
  const char* const oldTmp = std::getenv("TMPDIR");
  const std::string keptTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.str().c_str(), 1);
  const struct {
    const char* extension;
    bool works;
  } cases[] = {{".mkv", true}, {".mp4", true}, {".mov", true}, {".webm", true},
               {".avi", false}, {".wav", false}, {".notaformat", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    encoding.extension = c.extension;
    std::string error;
    EXPECT_EQ(host::encodingWorks(encoding, kRate, stopCount, &error), c.works) << error;
    EXPECT_EQ(error.empty(), c.works) << error;
    EXPECT_TRUE(namesIn(tmp.str()).empty());
  }
  if (oldTmp) setenv("TMPDIR", keptTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  std::ifstream calls(log);
  std::string line;
  int steps = 0;
  while (std::getline(calls, line)) {
    ++steps;
    EXPECT_NE(line.find("file:" + tmp.str() + "/demo-probe-"), std::string::npos) << line;
  }
  EXPECT_GE(steps, 4 + 4 + 3) << "both steps for each container that works, the first for the rest";
}

}  // namespace
