// Recordings through ffmpeg: containers, frame size, the raw files without ffmpeg, outputs that
// are refused, and what is left when the run is stopped or something fails on the way.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "host/capture/recorder.h"
#include "host/capture/video_frames.h"
#include "show_run.h"
#include "support/x_server.h"
#include "support/sanitizers.h"
#include "support/stand_in_ffmpeg.h"
#include "support/temp_dir.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

constexpr int kUserBreak = 85;
constexpr int kRecordingFailed = 74;

bool haveFfmpeg() { return !host::findFfmpeg().empty() && access("/usr/bin/ffprobe", X_OK) == 0; }

#define NEEDS_ENCODER()                                                                   \
  if (kSanitizedBuild) GTEST_SKIP() << "encoding is checked in the plain build";          \
  if (!haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed"

std::string probe(const std::string& file, const std::string& entries) {
  return ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", entries, "-of", "csv=p=0", file}).out;
}

// Seconds of picture that decode from the file (0 when none does).
double decodableSeconds(const std::string& file, int fps) {
  const auto r = ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
  return std::atof(r.out.c_str()) / fps;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The program in a process group of its own, as a shell starts a job: a signal to the group is
// what Ctrl+C in the terminal sends.
struct Job {
  pid_t pid = -1;
  std::string errPath;

  Job(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& errFile)
      : pid(ts::spawn(args, env, -1, errFile, /*ownGroup=*/true)), errPath(errFile) {}
  ~Job() {
    if (pid > 0) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  int wait() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The exit status, or -2 when it did not end within `limit` (it is killed then).
  int waitAtMost(std::chrono::seconds limit) {
    const int status = ts::waitExit(pid, limit);
    pid = -1;
    return status;
  }
  std::string err() const {
    std::ifstream in(errPath);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
};

// Waits until `done` holds (checked every 10 ms), at most 20 s.
template <typename Fn>
bool waitFor(Fn done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The recording's picture part is there and holds more than `bytes`.
bool partHolds(const std::string& dir, std::uintmax_t bytes) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().string().find(".video.mkv") != std::string::npos && fs::file_size(entry.path(), ignored) >= bytes)
      return true;
  return false;
}

// The word before `marker` in `text` (a file name the program mentions), or "".
std::string wordBefore(const std::string& text, const std::string& marker) {
  const auto at = text.find(marker);
  if (at == std::string::npos || at == 0) return {};
  const auto space = text.rfind(' ', at - 1);
  const std::size_t begin = space == std::string::npos ? 0 : space + 1;
  return text.substr(begin, at - begin);
}

// The number after `marker` in `text`, or -1.
double numberAfter(const std::string& text, const std::string& marker) {
  const auto at = text.find(marker);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + marker.size());
}

// The files a failure message says the recording is kept in.
std::vector<std::string> keptFiles(const std::string& err) {
  const std::string picture = wordBefore(err, " (picture)"), sound = wordBefore(err, " (sound)");
  if (picture.empty() || sound.empty()) return {};
  return {picture, sound};
}

// The stand-in ffmpeg (see stand_in_ffmpeg.h) in a folder of its own, and the PATH that finds it
// first. With `inCheck` false the check before the show meets the real ffmpeg.
std::string fakeFfmpeg(const ts::TempDir& dir, const std::string& encode, const std::string& mux, bool inCheck = false,
                       const std::string& readBack = ":") {
  const std::string bin = dir / "bin";
  fs::create_directories(bin);
  ts::standInFfmpeg(bin, encode, mux, inCheck, readBack);
  return "PATH=" + bin + ":/usr/bin:/bin";
}

// The top-level boxes of an MP4 or MOV file, in order.
std::vector<std::string> topBoxes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string d((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> boxes;
  for (std::size_t at = 0; at + 8 <= d.size();) {
    std::uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(d[at + i]);
    boxes.push_back(d.substr(at + 4, 4));
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// The video packets' time stamps (pts, duration) in the stream's time base, in the order shown.
std::vector<std::pair<long, long>> videoStamps(const std::string& file) {
  std::istringstream packets(ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
                                             "-show_entries", "packet=pts,duration", "-of", "csv=p=0", file}).out);
  std::vector<std::pair<long, long>> stamps;
  long pts = 0, duration = 0;
  char comma = 0;
  while (packets >> pts >> comma >> duration) stamps.emplace_back(pts, duration);
  std::sort(stamps.begin(), stamps.end());
  return stamps;
}

// Each container, whatever the case of its extension, gets its codecs and frames exactly 1/fps
// s apart: MP4 and MOV count in a clock of whole frames, Matroska and WebM in milliseconds, where
// every frame keeps the one nearest its time. MP4 and MOV have their index before the data.
TEST(ShowRecordingFormats, EachContainerInAnyCaseGetsItsCodecsAndEvenFrames) {
  NEEDS_ENCODER();
  const ts::TempDir dir("containers");
  const struct {
    const char* extension;
    const char* video;
    const char* audio;
    bool frameClock;  // time stamps in whole frames, not milliseconds
  } cases[] = {{".mkv", "h264", "flac", false}, {".MKV", "h264", "flac", false}, {".mp4", "h264", "aac", true},
               {".MOV", "h264", "aac", true},   {".webm", "vp9", "opus", false},  {".WEBM", "vp9", "opus", false}};
  constexpr int kFps = 35;  // 28.571 ms a frame: no whole number of milliseconds
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string file = dir / (std::string("show") + c.extension);
    const auto run = ts::runShow({"fastlane", "--fps", std::to_string(kFps), "--seek", "80", "--record", file});
    ASSERT_EQ(run.result.status, 75) << run.result.err;
    const std::string streams = probe(file, "stream=codec_name,width,height");
    EXPECT_NE(streams.find(std::string(c.video) + ",640,400"), std::string::npos) << streams;
    EXPECT_NE(streams.find(c.audio), std::string::npos) << streams;
    EXPECT_EQ(probe(file, "stream=r_frame_rate").substr(0, 5), "35/1\n");
    const auto stamps = videoStamps(file);
    ASSERT_GT(stamps.size(), 100u);
    const std::string base = probe(file, "stream=time_base");
    const long ticks = std::atol(base.c_str() + base.find('/') + 1);  // a second
    for (std::size_t n = 0; n < stamps.size(); ++n) {
      const long offset = stamps[n].first - stamps[0].first;
      if (c.frameClock) {
        ASSERT_EQ(offset, static_cast<long>(n) * ticks / kFps) << "frame " << n;
        ASSERT_EQ(stamps[n].second, ticks / kFps) << "frame " << n;
      } else {
        ASSERT_EQ(ticks, 1000);
        ASSERT_EQ(offset, std::lround(n * 1000.0 / kFps)) << "frame " << n;
      }
    }
    if (c.frameClock) {
      const auto boxes = topBoxes(file);
      const auto moov = std::find(boxes.begin(), boxes.end(), "moov"), mdat = std::find(boxes.begin(), boxes.end(), "mdat");
      EXPECT_TRUE(mdat != boxes.end() && moov < mdat) << "the index comes first";
    }
  }
}

// The quality levels: each lossy one down makes a smaller file, and lossless is x264's lossless
// mode (which at the default size can be smaller than the highest lossy level).
TEST(ShowRecordingFormats, EachQualityLevelDownMakesASmallerFile) {
  NEEDS_ENCODER();
  const ts::TempDir dir("quality");
  std::uintmax_t larger = 0;
  for (const char* quality : {"lossless", "high", "medium", "small"}) {
    SCOPED_TRACE(quality);
    const std::string file = dir / (std::string(quality) + ".mkv");
    const auto run = ts::runShow({"fastlane", "--fps", "20", "--seek", "86", "--record-quality", quality, "--record", file});
    ASSERT_EQ(run.result.status, 75) << run.result.err;
    const std::string profile = probe(file, "stream=profile");
    const std::uintmax_t size = fs::file_size(file);
    if (std::string(quality) == "lossless") {
      EXPECT_NE(profile.find("4:4:4 Predictive"), std::string::npos) << profile;
      continue;
    }
    EXPECT_EQ(profile.find("4:4:4"), std::string::npos) << profile;
    if (larger > 0) {
      EXPECT_LT(size, larger);
    }
    larger = size;
  }
}

// The check before the show takes the recording's own two steps: .avi takes the picture but not
// the final copy, a .wav file holds no picture.
TEST(ShowRecordingFormats, AContainerFfmpegCannotFinishIsRefusedBeforeTheShow) {
  NEEDS_ENCODER();
  for (const char* extension : {".notaformat", ".avi", ".wav"}) {
    SCOPED_TRACE(extension);
    const ts::TempDir dir("badext");
    const auto r = ts::runProgram({ts::kBuildDir + "/afterglow", "--headless", "--record", dir / ("show" + std::string(extension))});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(r.out.empty()) << "the show did not start";
    // Our line, then ffmpeg's last one.
    EXPECT_EQ(r.err.rfind(std::string("afterglow: ffmpeg cannot write a ") + extension + " file of the show", 0), 0u)
        << r.err;
    const auto second = r.err.find('\n') + 1;
    EXPECT_EQ(r.err.compare(second, 8, "ffmpeg: "), 0) << r.err;
    EXPECT_EQ(r.err.find('\n', second), r.err.size() - 1) << r.err;
    EXPECT_EQ(r.err.find(" @ 0x"), std::string::npos) << r.err;
    EXPECT_TRUE(namesIn(dir.str()).empty());
  }
}

// 1920x1080 holds the 4:3 picture at 1440x1080 between black bars, with square pixels.
TEST(ShowRecordingFormats, AChosenSizeCentresTheSharpPictureOnBlack) {
  NEEDS_ENCODER();
  const ts::TempDir dir("size");
  const std::string file = dir / "show.mkv";
  const auto run = ts::runShow({"fastlane", "--fps", "20", "--seek", "89", "--record-size", "1920x1080", "--record", file});
  ASSERT_EQ(run.result.status, 75) << run.result.err;
  EXPECT_EQ(probe(file, "stream=width,height,sample_aspect_ratio").substr(0, 14), "1920,1080,1:1\n");
  // The end picture has faded in from white by now: bright inside the picture, black around it.
  const std::string png = dir / "frame.png";
  ts::runProgram({host::findFfmpeg(), "-v", "error", "-ss", "1", "-i", file, "-frames:v", "1", png});
  const ts::Image frame = ts::readPng(png);
  ASSERT_TRUE(frame.ok());
  auto brightness = [&](int x0, int x1) {
    long sum = 0;
    for (int y = 0; y < 1080; y += 8)
      for (int x = x0; x < x1; x += 8) sum += frame.px(x, y)[0] + frame.px(x, y)[1] + frame.px(x, y)[2];
    return sum / ((x1 - x0) / 8 * 135);
  };
  EXPECT_LT(brightness(0, 232), 6) << "left bar";
  EXPECT_LT(brightness(1688, 1920), 6) << "right bar";
  EXPECT_GT(brightness(248, 1672), 60) << "picture";
}

// A chosen size goes through encoders side by side: two runs make the same file, every second
// (20 frames at 20 Hz) starts with a key frame, and the frames keep their exact stamps, none lost
// or repeated.
TEST(ShowRecordingFormats, AChosenSizeIsTheSameFileFromRunToRunWithAKeyFrameEachSecond) {
  NEEDS_ENCODER();
  const ts::TempDir dir("size-twice");
  std::string first;
  for (const char* name : {"a.mp4", "b.mp4"}) {
    SCOPED_TRACE(name);
    const std::string file = dir / name;
    const auto run = ts::runShow({"fastlane", "--fps", "20", "--seek", "80", "--record-size", "320x240", "--record", file});
    ASSERT_EQ(run.result.status, 75) << run.result.err;
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (first.empty()) first = bytes;
    else EXPECT_TRUE(bytes == first) << "the two recordings differ";
  }
  std::istringstream packets(ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "packet=pts,flags", "-of", "csv=p=0", dir / "a.mp4"}).out);
  std::vector<std::pair<long, bool>> frames;  // pts in 1/256 frames, key frame
  for (std::string line; std::getline(packets, line);)
    frames.emplace_back(std::atol(line.c_str()), line.find(",K") != std::string::npos);
  std::sort(frames.begin(), frames.end());
  ASSERT_GT(frames.size(), 3u * 20);
  for (std::size_t n = 0; n < frames.size(); ++n) {
    ASSERT_EQ(frames[n].first - frames[0].first, static_cast<long>(n) * 256) << "frame " << n;
    ASSERT_EQ(frames[n].second, n % 20 == 0) << "frame " << n;
  }
  EXPECT_EQ(decodableSeconds(dir / "a.mp4", 1), static_cast<double>(frames.size()));
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A chosen size in Matroska: the joiner takes the sound beside the picture and its part is the
// file. Two runs make the same file, and its sound is the same to the sample as the default
// size's, which goes through the sound part and the final step.
TEST(ShowRecordingFormats, AChosenSizeInMatroskaHoldsTheWholeSoundAndIsTheSameFromRunToRun) {
  NEEDS_ENCODER();
  const ts::TempDir dir("size-mkv");
  auto soundOf = [](const std::string& file) {
    return ts::runProgram({host::findFfmpeg(), "-v", "error", "-i", file, "-map", "0:a", "-f", "md5", "-"}).out;
  };
  std::string first;
  for (const char* name : {"a.mkv", "b.mkv", "default.mkv"}) {
    SCOPED_TRACE(name);
    const std::string file = dir / name;
    std::vector<std::string> args = {"fastlane", "--fps", "20", "--seek", "86", "--record", file};
    if (std::string(name) != "default.mkv") args.insert(args.end() - 2, {"--record-size", "320x240"});
    const auto run = ts::runShow(args);
    ASSERT_EQ(run.result.status, 75) << run.result.err;
    const std::string bytes = contents(file);
    if (first.empty()) {
      first = bytes;
    } else if (std::string(name) == "b.mkv") {
      EXPECT_TRUE(bytes == first) << "the two recordings differ";
    }
  }
  EXPECT_EQ(probe(dir / "a.mkv", "stream=codec_name,width,height"), "h264,320,240\nflac\npng,1600,1200\n");
  const std::string sound = soundOf(dir / "default.mkv");
  EXPECT_NE(sound.find("MD5="), std::string::npos) << sound;
  EXPECT_EQ(soundOf(dir / "a.mkv"), sound);
  EXPECT_EQ(namesIn(dir.str()), (std::vector<std::string>{"a.mkv", "b.mkv", "default.mkv"}));
}

TEST(ShowRecordingFormats, WithoutFfmpegTheRawFilesAreNamedWithTheirSizes) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  const ts::TempDir dir("raw");
  const auto r = ts::runProgram({"/usr/bin/env", "PATH=/nonexistent", ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane",
                                 "--seek", "80", "--fps", "20", "--record", dir / "show.mkv"},
                                {}, ts::kBuildDir);
  ASSERT_EQ(r.status, 75) << r.err;
  const std::string picture = dir / "show.mkv.y4m", sound = dir / "show.mkv.wav";
  EXPECT_EQ(wordBefore(r.err, " (picture, about"), picture) << r.err;
  EXPECT_EQ(wordBefore(r.err, " (sound, about"), sound) << r.err;
  EXPECT_NE(r.err.find(" MB)"), std::string::npos) << r.err;
  EXPECT_NEAR(numberAfter(r.err, "(picture, about ") * 1e6, double(fs::file_size(picture)), 1.5e6);
  EXPECT_NEAR(numberAfter(r.err, "(sound, about ") * 1e6, double(fs::file_size(sound)), 1.5e6);
}

// Two raw recordings of different runs into one name at once: each file is then whole, the one
// of either run (the last to finish), as the run alone makes it.
TEST(ShowRecordingFormats, TwoRawRecordingsToOneNameLeaveOneWholeRecording) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  const ts::TempDir dir("twice");
  const std::vector<std::vector<std::string>> runs = {{"--fps", "20", "--seek", "86"}, {"--fps", "30", "--seek", "87"}};
  auto command = [&](const std::vector<std::string>& run, const std::string& name) {
    std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane"};
    args.insert(args.end(), run.begin(), run.end());
    args.insert(args.end(), {"--record", dir / name});
    return args;
  };
  std::vector<std::string> alone;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const std::string name = "alone" + std::to_string(i);
    ASSERT_EQ(ts::runProgram(command(runs[i], name), {"PATH=/nonexistent"}).status, 75);
    alone.push_back(name);
  }
  std::vector<std::unique_ptr<Job>> jobs;
  for (std::size_t i = 0; i < runs.size(); ++i)
    jobs.push_back(std::make_unique<Job>(command(runs[i], "both"), std::vector<std::string>{"PATH=/nonexistent"},
                                         dir / ("err" + std::to_string(i) + ".txt")));
  for (auto& job : jobs) EXPECT_EQ(job->waitAtMost(std::chrono::seconds(60)), 75) << job->err();
  for (const char* ext : {".y4m", ".wav"}) {
    SCOPED_TRACE(ext);
    const std::string both = contents(dir / ("both" + std::string(ext)));
    EXPECT_TRUE(both == contents(dir / (alone[0] + ext)) || both == contents(dir / (alone[1] + ext)))
        << both.size() << " bytes, a mix of both runs";
  }
  EXPECT_EQ(namesIn(dir.str()), (std::vector<std::string>{"alone0.wav", "alone0.y4m", "alone1.wav", "alone1.y4m",
                                                          "both.wav", "both.y4m", "err0.txt", "err1.txt"}));
}

// The frames of a raw .y4m recording (320x200 4:4:4, a FRAME line before each).
std::vector<std::string> y4mFrames(const std::string& path, std::string* header) {
  std::ifstream in(path, std::ios::binary);
  std::getline(in, *header);
  std::vector<std::string> frames;
  std::string line;
  while (std::getline(in, line) && line == "FRAME") {
    std::string frame(host::kFullFrameBytes, '\0');
    if (!in.read(frame.data(), static_cast<std::streamsize>(frame.size()))) break;
    frames.push_back(std::move(frame));
  }
  return frames;
}

// A raw recording holds at each of its frames the picture the show shows at that moment: at the
// show's own rate every refresh, at another rate (--record-fps) the latest refresh at or before
// the frame's time.
// Its header tags the full-range levels, so ffmpeg decodes the colours the snapshots have.
TEST(ShowRecordingFormats, EachRawFrameIsTheShownPictureAtItsTime) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  const ts::TempDir dir("rawframes");
  ts::writeShortShow(dir.path());
  constexpr int kShowFps = 70;
  std::size_t refreshesShown = 0;  // frames of the recording at the show's own rate
  for (const int fps : {kShowFps, 60, 25}) {
    SCOPED_TRACE(fps);
    const std::string base = dir / ("raw" + std::to_string(fps)), snaps = dir / ("snaps" + std::to_string(fps));
    // The refresh each checked frame shows (the first scanned out is refresh 1), and a snapshot
    // time that takes that refresh (a snapshot is of the first refresh at or after its time).
    auto snapTime = [](long refresh) { return refresh / double(kShowFps) - 0.001; };
    std::vector<long> checked, refresh;
    std::string snapTimes;
    for (long k = 0; k < 200 * fps / kShowFps; k += 7) {
      checked.push_back(k);
      refresh.push_back(1 + k * kShowFps / fps);
      snapTimes += (snapTimes.empty() ? "" : ",") + std::to_string(snapTime(refresh.back()));
    }
    std::vector<std::string> args = {"/usr/bin/env", "PATH=/nonexistent", ts::kBuildDir + "/afterglow", "--headless",
                                     "--dir", dir.str(), "fastlane", "--record", base, "--record-fps",
                                     std::to_string(fps), "--snap", snapTimes, "--snap-dir", snaps};
    const auto r = ts::runProgram(args);
    ASSERT_EQ(r.status, 75) << r.err;
    std::string header;
    const auto frames = y4mFrames(base + ".y4m", &header);
    EXPECT_NE(header.find(" F" + std::to_string(fps) + ":1 "), std::string::npos) << header;
    // As long as the show's own frames last, give or take the frame that straddles the end.
    if (fps == kShowFps) refreshesShown = frames.size();
    EXPECT_NEAR(frames.size() / double(fps), refreshesShown / double(kShowFps), 1.0 / fps) << frames.size();
    ASSERT_GT(frames.size(), 200u * fps / kShowFps);
    std::size_t changes = 0;
    for (std::size_t i = 0; i < checked.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(checked[i]));
      const ts::Image shot = ts::readPng(snaps + "/" + ts::snapName(snapTime(refresh[i])));
      ASSERT_TRUE(shot.ok());
      std::string expected(host::kFullFrameBytes, '\0');
      host::toYuv444(shot.rgb.data(), reinterpret_cast<std::uint8_t*>(expected.data()), true);
      ASSERT_TRUE(frames[checked[i]] == expected);
      if (i > 0 && frames[checked[i]] != frames[checked[i - 1]]) ++changes;
    }
    EXPECT_GT(changes, checked.size() / 3) << "the pictures change on the way";
    if (!haveFfmpeg()) continue;
    // A frame of many colours, as ffmpeg reads it: the snapshot's own colours.
    const long k = checked.back();
    const auto decoded = ts::runProgram({host::findFfmpeg(), "-v", "error", "-i", base + ".y4m", "-vf",
                                         "select=eq(n\\," + std::to_string(k) + ")", "-frames:v", "1", "-f", "rawvideo",
                                         "-pix_fmt", "rgb24", "-"});
    const ts::Image shot = ts::readPng(snaps + "/" + ts::snapName(snapTime(refresh.back())));
    ASSERT_EQ(decoded.out.size(), shot.rgb.size());
    int worst = 0;
    for (std::size_t i = 0; i < shot.rgb.size(); ++i)
      worst = std::max(worst, std::abs(static_cast<unsigned char>(decoded.out[i]) - int(shot.rgb[i])));
    EXPECT_LE(worst, 3) << "largest difference of a colour channel";
  }
}

// A recording that seeks has its picture where the whole recording has it against the sound: its
// first frame is a frame of the whole one, and its sound is the whole one's from that frame on.
TEST(ShowRecordingFormats, ASeekingRecordingKeepsTheWholeRecordingsPictureToSound) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  const ts::TempDir dir("seeksync");
  ts::writeShortShow(dir.path());
  auto record = [&](const std::string& base, std::vector<std::string> extra) {
    std::vector<std::string> args = {"/usr/bin/env", "PATH=/nonexistent", ts::kBuildDir + "/afterglow", "--headless",
                                     "--dir", dir.str(), "fastlane", "--record", dir / base};
    args.insert(args.end(), extra.begin(), extra.end());
    return ts::runProgram(args);
  };
  const auto whole = record("whole", {});
  ASSERT_EQ(whole.status, 75) << whole.err;
  std::string header;
  const auto wholeFrames = y4mFrames(dir / "whole.y4m", &header);
  const std::string wholeSound = contents(dir / "whole.wav").substr(44);
  for (const char* seek : {"1.3", "2.02"}) {
    SCOPED_TRACE(std::string("--seek ") + seek);
    const auto part = record("part", {"--seek", seek});
    ASSERT_EQ(part.status, 75) << part.err;
    const auto frames = y4mFrames(dir / "part.y4m", &header);
    ASSERT_GT(frames.size(), 10u);
    // Where the part's first frames are in the whole recording (the first few together tell).
    std::vector<std::size_t> at;
    for (std::size_t f = 0; f + 3 < wholeFrames.size(); ++f)
      if (wholeFrames[f] == frames[0] && wholeFrames[f + 1] == frames[1] && wholeFrames[f + 2] == frames[2] &&
          wholeFrames[f + 3] == frames[3])
        at.push_back(f);
    ASSERT_EQ(at.size(), 1u) << "the part's first frames are in the whole recording once";
    const std::string sound = contents(dir / "part.wav").substr(44);
    const std::size_t offset = at[0] * (44100 / 70) * 4;  // bytes of sound before that frame
    ASSERT_GT(sound.size(), 44100u);
    ASSERT_GE(wholeSound.size(), offset + 44100);
    // Where the part's sound starts in the whole's, in sample frames from that frame's time.
    long shift = 1 << 20;
    for (long d = -2000; d <= 2000 && shift == 1 << 20; ++d)
      if (wholeSound.compare(offset + d * 4, 44100, sound, 0, 44100) == 0) shift = d;
    EXPECT_EQ(shift, 0) << "sample frames of sound the part starts late against its picture";
  }
}

TEST(ShowRecordingFormats, FoldersFifosAndDevicesAreRefusedAndLinksWrittenThrough) {
  NEEDS_ENCODER();
  const ts::TempDir dir("targets");
  fs::create_directories(dir / "folder.mkv");
  ASSERT_EQ(mkfifo((dir / "fifo.mkv").c_str(), 0600), 0);
  const std::vector<std::string> targets = {dir / "folder.mkv", dir / "fifo.mkv", "/dev/null"};
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const auto r = ts::runProgram({ts::kBuildDir + "/afterglow", "--headless", "--record", target});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    EXPECT_NE(r.err.find("cannot record into " + target), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo.mkv"));
  EXPECT_EQ(namesIn(dir.str()), (std::vector<std::string>{"fifo.mkv", "folder.mkv"}));

  std::ofstream(dir / "old.mkv") << "an earlier file";
  fs::create_symlink(dir / "old.mkv", dir / "link.mkv");
  const auto run = ts::runShow({"fastlane", "--fps", "20", "--seek", "90", "--record", dir / "link.mkv"});
  ASSERT_EQ(run.result.status, 75) << run.result.err;
  EXPECT_TRUE(fs::is_symlink(dir / "link.mkv"));
  EXPECT_NE(probe(dir / "old.mkv", "stream=codec_type").find("video"), std::string::npos);
}

// Stop signals at different moments: the show ends as on a user break and the recording holds
// what was shown up to then. Each stop comes once an encoder has taken a given count of frames
// (the stand-in makes a mark file then), so the file holds at least those.
TEST(ShowRecordingStops, SignalsDuringTheShowLeaveAFinishedRecording) {
  NEEDS_ENCODER();
  const struct {
    int signal;
    bool toGroup;  // as from the terminal
    int frames;    // taken by an encoder before the stop
    bool sized;    // at a chosen size, through encoders side by side
  } cases[] = {{SIGINT, true, 35, false}, {SIGTERM, false, 35, false}, {SIGHUP, true, 35, false},
               {SIGINT, true, 1, false}, {SIGINT, true, 35, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal) + std::string(" after ") + std::to_string(c.frames) + " frames" +
                 (c.sized ? " at 320x240" : ""));
    const ts::TempDir dir("stop");
    const std::string file = dir / "show.mkv", mark = dir / "taken";
    const long frameBytes = c.sized ? 320 * 240 * 3 / 2 : host::kDoubledFrameBytes;
    // Each encoder (not the joiner, which reads IVF) passes its frames on through a counter; at a
    // chosen size the first is the check's (whose words name no file), which is left alone.
    const std::string path = fakeFfmpeg(dir, "case \"$*\" in *'-f ivf'*) ;; *) "
                                             "[ -n \"$CHECKED\" ] && mkdir \"$CHECKED\" 2>/dev/null && exec \"$FF\" \"$@\"; { head -c " +
                                                 std::to_string(frameBytes * c.frames) +
                                                 "; touch \"$MARK\"; exec cat; } | \"$FF\" \"$@\"; exit ;; esac",
                                        ":");
    std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--record", file};
    if (c.sized) args.insert(args.end() - 2, {"--record-size", "320x240"});
    Job job(args, {path, "MARK=" + mark, "CHECKED=" + (c.sized ? dir / "checked" : std::string())}, dir / "err.txt");
    ASSERT_GT(job.pid, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(mark); }));
    kill(c.toGroup ? -job.pid : job.pid, c.signal);
    const int status = job.wait();
    const std::string err = job.err();
    EXPECT_EQ(status, kUserBreak) << err;
    EXPECT_GE(decodableSeconds(file, 70) * 70, c.frames - 0.5) << err;
    EXPECT_LT(decodableSeconds(file, 70), 90);
    EXPECT_NE(probe(file, "stream=codec_type").find("audio"), std::string::npos);
    std::vector<std::string> left = {"bin", "err.txt", "show.mkv", "taken"};
    if (c.sized) left.insert(left.begin() + 1, "checked");
    EXPECT_EQ(namesIn(dir.str()), left);
  }
}

// Killed outright (no chance to finish): the sound part's header states the length it holds,
// so the part opens as the sound it is.
TEST(ShowRecordingStops, AKilledRecordingsSoundPartStatesItsLength) {
  NEEDS_ENCODER();
  const ts::TempDir dir("kill");
  Job job({ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--record", dir / "show.mkv"}, {},
          dir / "err.txt");
  ASSERT_GT(job.pid, 0);
  ASSERT_TRUE(waitFor([&] { return partHolds(dir.str(), 200000); }));
  kill(-job.pid, SIGKILL);
  job.wait();
  std::string sound;
  for (const auto& name : namesIn(dir.str()))
    if (name.find(".audio.wav") != std::string::npos) sound = dir / name;
  ASSERT_FALSE(sound.empty()) << "the sound part is kept";
  const std::string d = contents(sound);
  ASSERT_GT(d.size(), 44u + 44100 * 4 / 10);
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
    return v;
  };
  const std::uint64_t data = d.size() - 44;
  // Killed between writing a tenth of a second and its sizes, the header is that tenth behind.
  EXPECT_TRUE(le32(40) == data || le32(40) + 44100 * 4 / 10 == data) << le32(40) << " of " << data;
  EXPECT_EQ(le32(4), le32(40) + 36);
  EXPECT_NEAR(std::atof(probe(sound, "format=duration").c_str()), le32(40) / (44100.0 * 4), 0.01);
}

// The process runs (a zombie left for a parent that does not collect it has ended).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Killed outright (kill -9) at each step: no helper runs on after it (each is killed within a
// few seconds), and what the check before the show leaves in the temporary folder is removed by
// the next run.
TEST(ShowRecordingStops, AKilledProgramLeavesNoHelperRunning) {
  NEEDS_ENCODER();
  // The kill comes once the program has gone on past the helper's start (where it lists the
  // helper): the encoder has its first bytes; the final step, which takes none, waits a moment.
  const std::string log = "echo $$ >>\"$PIDS\"; ", mark = "touch \"$MARK\"; ";
  const struct {
    const char* what;
    std::string encode, mux;
    bool inCheck;
    const char* extension;
  } cases[] = {
      {"during the check", log + "head -c 1 >/dev/null; " + mark + "exec sleep 30", ":", true, ".mkv"},
      {"during the show", log + mark + "exec \"$FF\" \"$@\"", ":", false, ".mkv"},
      {"during the final step", ":", log + "sleep 0.2; " + mark + "exec sleep 30", false, ".mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("killed");
    const std::string out = dir / "out", tmp = dir / "tmp", pids = dir / "pids", markFile = dir / "mark";
    fs::create_directories(out);
    fs::create_directories(tmp);
    const std::string path = fakeFfmpeg(dir, c.encode, c.mux, c.inCheck);
    const std::vector<std::string> env = {path, "PIDS=" + pids, "MARK=" + markFile, "TMPDIR=" + tmp};
    {
      Job job({ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--seek", "88",
               "--record", out + "/show" + c.extension},
              env, dir / "err.txt");
      ASSERT_GT(job.pid, 0);
      ASSERT_TRUE(waitFor([&] { return fs::exists(markFile); }));
      kill(job.pid, SIGKILL);
      job.wait();
    }
    std::ifstream started(pids);
    for (pid_t pid; started >> pid;) {
      bool ended = false;
      for (int i = 0; i < 500 && !(ended = !running(pid)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_TRUE(ended) << "helper " << pid << " runs on";
    }
    // The next run's check, with the real ffmpeg, clears the temporary folder.
    const auto next = ts::runProgram({ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane",
                                      "--seek", "90", "--record", out + "/next.mkv"},
                                     {"TMPDIR=" + tmp});
    EXPECT_EQ(next.status, 75) << next.err;
    EXPECT_TRUE(namesIn(tmp).empty()) << namesIn(tmp).front();
  }
}

// A failure on the way: the exit status says so and what was recorded is there to play, in the
// file or in the parts the message names.
TEST(ShowRecordingStops, FailuresKeepWhatWasRecordedAndSaySo) {
  NEEDS_ENCODER();
  const struct {
    const char* what;
    std::string encode, mux, shell;  // the fake ffmpeg's extra steps; a shell prefix for the run
    const char* seek;                // where the run starts: long enough for the failure to strike
    bool interruptMux;
  } cases[] = {
      // Killed (its whole process group) once 200 frames went in (384000 bytes each at 640x400).
      {"encoder killed", "{ head -c 76800000; kill -KILL 0; } | \"$FF\" \"$@\"", ":", "", "10", false},
      {"disk full (a file-size limit)", ":", ":", "ulimit -f 4000; ", "75", false},
      {"final step fails", ":", "exit 1", "", "88", false},
      {"Ctrl+C during the final step", ":", "touch \"$MUX_MARK\"; sleep 5", "", "88", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("fail");
    const std::string out = dir / "out";
    fs::create_directories(out);
    const std::string file = out + "/show.mkv";
    const std::string mark = dir / "mux-started";
    const std::string path = fakeFfmpeg(dir, c.encode, c.mux);
    Job job({"/bin/sh", "-c", c.shell + "exec \"$0\" \"$@\"", ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane",
             "--seek", c.seek, "--record", file},
            {path, "MUX_MARK=" + mark}, dir / "err.txt");
    ASSERT_GT(job.pid, 0);
    if (c.interruptMux) {
      ASSERT_TRUE(waitFor([&] { return fs::exists(mark); }));
      kill(-job.pid, SIGINT);
    }
    const int status = job.wait();
    const std::string err = job.err();
    EXPECT_EQ(status, kRecordingFailed) << err;
    EXPECT_EQ(err.find("Recorded "), std::string::npos) << "only a whole recording says it was recorded: " << err;
    const std::vector<std::string> kept = keptFiles(err);
    std::vector<std::string> left = {"show.mkv"};  // exactly what the message names, nothing half made
    if (kept.empty()) {
      EXPECT_GT(decodableSeconds(file, 70), 0.1) << err;
      EXPECT_NE(err.find(file), std::string::npos) << err;
    } else {
      ASSERT_EQ(kept.size(), 2u);
      EXPECT_GT(decodableSeconds(kept[0], 70), 0.1) << err;
      EXPECT_NE(probe(kept[1], "stream=codec_type"), "") << err;
      left = {fs::path(kept[0]).filename(), fs::path(kept[1]).filename()};
      std::sort(left.begin(), left.end());
    }
    EXPECT_EQ(namesIn(out), left);
  }
}

// A file-size limit (ulimit -f, the signal it sends left as the shell leaves it) is a write
// failure like a full disk: the exit status, the words, and the files that are left named.
TEST(ShowRecordingStops, AFileSizeLimitIsAWriteFailureForEveryWriter) {
  const struct {
    const char* what;
    std::vector<std::string> args;  // DIR stands for the output folder
    int status;
    std::vector<std::string> left;
  } cases[] = {
      {"raw recording",
       {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--seek", "80", "--record",
        "DIR/raw"},
       kRecordingFailed,
       {"raw.wav", "raw.y4m"}},
      {"xmrender", {ts::kBuildDir + "/xmrender", ts::kBuildDir + "/data/zemba.xm", "DIR/out.wav"}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("size-limit");
    const std::string out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> args = {"/bin/sh", "-c", "ulimit -f 2000; exec \"$0\" \"$@\""};
    for (std::string a : c.args) args.push_back(a.rfind("DIR/", 0) == 0 ? out + a.substr(3) : a);
    Job job(args, {}, dir / "err.txt");
    ASSERT_GT(job.pid, 0);
    EXPECT_EQ(job.waitAtMost(std::chrono::seconds(60)), c.status) << job.err();
    const std::string err = job.err();
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    for (const auto& name : c.left) EXPECT_NE(err.find(out + "/" + name), std::string::npos) << err;
    EXPECT_EQ(namesIn(out), c.left);
  }
}

// An output name of the longest a file name may be (255 bytes, here with a character of two bytes
// at the cut its temporary names need) is written whole, by each writer.
TEST(ShowRecordingFormats, OutputNamesOfTheLongestLengthWork) {
  // `ext` is added to a name of 255 bytes in all; DIR stands for the output folder, NAME for it.
  const auto longName = [](const std::string& ext) {
    std::string name = std::string(230, 'a') + "\xc3\xa9";  // e with an acute accent
    return name + std::string(255 - name.size() - ext.size(), 'b') + ext;
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::vector<std::string> left;
    bool needsEncoder;
  } cases[] = {
      {"recording",
       {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--seek", "90", "--record",
        "DIR/" + longName(".mkv")},
       75, {longName(".mkv")}, true},
      {"recording at a chosen size",
       {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--seek", "90", "--record-size",
        "320x240", "--record", "DIR/" + longName(".mkv")},
       75, {longName(".mkv")}, true},
      {"raw recording",
       {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane", "--seek", "90", "--record",
        "DIR/" + longName(".y4m").substr(0, 251)},
       75, {longName(".y4m").substr(0, 251) + ".wav", longName(".y4m")}, false},
      {"xmrender", {ts::kBuildDir + "/xmrender", ts::kBuildDir + "/data/zemba.xm", "DIR/" + longName(".wav"), "--seconds", "1"},
       0, {longName(".wav")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsEncoder && (kSanitizedBuild || !haveFfmpeg())) continue;
    const ts::TempDir dir("long-name");
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a.rfind("DIR/", 0) == 0 ? dir.str() + a.substr(3) : a);
    const auto run = ts::runProgram(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    std::vector<std::string> left = c.left;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(namesIn(dir.str()), left) << run.err;
  }
}

// The process has ended (within a second, for one that its parent has yet to collect).
bool gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The data size a WAV file's header states, and the data the file holds.
std::pair<std::uint32_t, std::uintmax_t> wavSizes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char header[44] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const std::uint32_t stated = header[40] | header[41] << 8 | header[42] << 16 | std::uint32_t(header[43]) << 24;
  return {stated, fs::file_size(path) - 44};
}

// A helper that hangs (asleep or busy, and ignores being asked to end) is ended at the first
// Ctrl+C, in every phase, and the program ends within the stop's two seconds however many
// helpers it waits for after the stop (before, a stuck encoder had them twice: once for the
// frame it took no more of, once more to end; an encoder and the joiner each had their own): in
// the check before the show it stops as on a user break with nothing left behind; during the show
// it keeps the sound recorded so far, with its true length; in the final step or the read-back
// the parts. One that lives but takes nothing, or writes nothing once the show has ended, is named
// after 10 s.
TEST(ShowRecordingStops, AHungHelperIsEndedAtTheFirstStop) {
  NEEDS_ENCODER();
  // Once it has the first byte of what it reads (so the show is past its first frame's start).
  const std::string taken = "head -c 1 >/dev/null; echo $$ >\"$PID_FILE\"; trap '' INT TERM HUP; ";
  const std::string asleep = taken + "exec sleep 60", busy = taken + "while :; do :; done";
  // Takes every frame it is given, and once its input is closed at the stop works on without
  // writing a byte.
  const std::string spinsOnceClosed = taken + "cat >/dev/null; while :; do :; done";
  // The same, taking the frames only once the stop has come (the test makes the mark right after
  // its Ctrl+C), while the show waits on a frame.
  const std::string takesAfterTheStop = taken + "until [ -e \"$GO_MARK\" ]; do sleep 0.01; done; cat >/dev/null; while :; do :; done";
  // Takes ten frames, then works on without taking more.
  const std::string stopsTaking = "head -c 3840000 >/dev/null; echo $$ >\"$PID_FILE\"; trap '' INT TERM HUP; while :; do :; done";
  // At a chosen size: the joiner and the recording's first encoder (the check's runs as it is)
  // spin once their inputs closed.
  const std::string sizedSpin = "case \"$*\" in *pipe:1*) mkdir \"$CHECKED\" 2>/dev/null && exec \"$FF\" \"$@\"; "
                                "mkdir \"$CHECKED.1\" 2>/dev/null || exec \"$FF\" \"$@\" ;; esac; " + spinsOnceClosed;
  const std::vector<std::string> sized = {"--record-size", "320x240"};
  enum Left { kNothing, kSoundPart, kParts };
  const struct {
    const char* what;
    std::string encode, mux, readBack;
    bool inCheck;
    int status;
    const char* says;
    Left left;
    std::vector<std::string> options = {};
    const char* stopOnWord = nullptr;  // the Ctrl+C comes once the program says this
  } cases[] = {
      {"encoder asleep", asleep, ":", ":", false, kRecordingFailed, "the encoder stopped taking frames", kSoundPart},
      {"encoder busy", busy, ":", ":", false, kRecordingFailed, "the encoder stopped taking frames", kSoundPart},
      {"encoder busy once its input closed", spinsOnceClosed, ":", ":", false, kRecordingFailed,
       "stopped while the encoder was running", kSoundPart},
      {"encoder taking frames only after the stop, then busy", takesAfterTheStop, ":", ":", false, kRecordingFailed,
       "stopped while the encoder was running", kSoundPart},
      {"encoder alive but taking nothing", stopsTaking, ":", ":", false, kRecordingFailed,
       "the encoder stopped taking frames", kSoundPart, {},
       "afterglow: waiting for ffmpeg, which has taken nothing for 10 s; Ctrl+C stops"},
      {"encoder busy once its input closed at the show's end", spinsOnceClosed, ":", ":", false, kRecordingFailed,
       "stopped while the encoder was running", kSoundPart, {},
       "afterglow: waiting for ffmpeg, which has written nothing for 10 s; Ctrl+C stops"},
      {"an encoder and the joiner busy once their inputs closed", sizedSpin, ":", ":", false, kRecordingFailed,
       "stopped while the encoder was running", kSoundPart, sized},
      {"check before the show", asleep, ":", ":", true, kUserBreak, "stopped while checking", kNothing},
      {"final step", ":", busy, ":", false, kRecordingFailed, "stopped while the final step was running", kParts},
      {"read-back", ":", ":", asleep, false, kRecordingFailed, "stopped while reading it back", kParts},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("hung");
    const std::string out = dir / "out", tmp = dir / "tmp", pidFile = dir / "helper.pid";
    fs::create_directories(out);
    fs::create_directories(tmp);
    const std::string path = fakeFfmpeg(dir, c.encode, c.mux, c.inCheck, c.readBack);
    std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane",
                                     "--seek", "88", "--record", out + "/show.mkv"};
    args.insert(args.end() - 2, c.options.begin(), c.options.end());
    Job job(args, {path, "PID_FILE=" + pidFile, "TMPDIR=" + tmp, "GO_MARK=" + dir / "go", "CHECKED=" + dir / "checked"},
            dir / "err.txt");
    ASSERT_GT(job.pid, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(pidFile) && fs::file_size(pidFile) > 0; }));
    if (c.stopOnWord) {
      // What the user sees while the program waits for the helper (it then waits on).
      ASSERT_TRUE(waitFor([&] { return job.err().find(c.stopOnWord) != std::string::npos; })) << job.err();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the show fills the pipe and waits
    }
    const auto stop = std::chrono::steady_clock::now();
    kill(-job.pid, SIGINT);
    std::ofstream(dir / "go").put('\n');
    EXPECT_EQ(job.waitAtMost(std::chrono::seconds(9)), c.status) << job.err();
    // The two seconds and what ending the program takes on a loaded machine: a second grace
    // would take 4 s. The stuck helper has the whole grace from the Ctrl+C, never less.
    const auto took = std::chrono::steady_clock::now() - stop;
    EXPECT_LT(took, std::chrono::milliseconds(3000)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_GE(took, std::chrono::milliseconds(2000)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    const std::string err = job.err();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // Named once, and only where it lives on unseen for the quiet time.
    std::size_t named = 0;
    for (auto at = err.find("afterglow: waiting for"); at != std::string::npos; at = err.find("afterglow: waiting for", at + 1)) ++named;
    EXPECT_EQ(named, c.stopOnWord ? 1u : 0u) << err;
    pid_t helper = 0;
    std::ifstream(pidFile) >> helper;
    EXPECT_TRUE(helper > 0 && gone(helper)) << "the helper is ended";
    EXPECT_TRUE(namesIn(tmp).empty());
    const std::vector<std::string> left = namesIn(out);
    if (c.left == kNothing) {
      EXPECT_TRUE(left.empty());
    } else if (c.left == kParts) {
      const std::vector<std::string> kept = keptFiles(err);
      ASSERT_EQ(kept.size(), 2u) << err;
      EXPECT_EQ(left.size(), 2u);
      EXPECT_GT(decodableSeconds(kept[0], 70), 0.1) << err;
    } else {
      ASSERT_EQ(left.size(), 1u);
      EXPECT_NE(left[0].find(".audio.wav"), std::string::npos) << left[0];
      EXPECT_NE(err.find("kept in " + out + "/" + left[0]), std::string::npos) << err;
      const auto [stated, held] = wavSizes(out + "/" + left[0]);
      EXPECT_GT(held, 0u);
      EXPECT_EQ(stated, held);
    }
  }
}

}  // namespace

namespace {

// What the program writes on standard error when that is a terminal (a pseudo-terminal here).
std::string stderrOnTerminal(const std::vector<std::string>& args) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {};
  const std::string slave = ptsname(master);
  const pid_t pid = ts::spawn(args, {}, -1, slave);
  std::string text;
  if (pid > 0) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    waitpid(pid, nullptr, 0);
  }
  close(master);
  return text;
}

TEST(ShowProgress, ATerminalSeesShowTimePercentAndTimeLeftAndAFileNothing) {
  const std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "fastlane"};
  const std::string shown = stderrOnTerminal(args);
  const auto line = shown.find("show time ");
  ASSERT_NE(line, std::string::npos) << shown;
  const std::string first = shown.substr(line, shown.find_first_of("\r\033", line) - line);
  EXPECT_NE(first.find(" s of 91.2 s "), std::string::npos) << first;
  EXPECT_NE(first.find("%"), std::string::npos) << first;
  EXPECT_NE(first.find(":"), std::string::npos) << first;
  EXPECT_EQ(first.substr(first.size() - 5), " left") << first;
  const auto toFile = ts::runProgram(args);
  EXPECT_EQ(toFile.status, 75);
  EXPECT_EQ(toFile.err.find("show time"), std::string::npos) << toFile.err;
}

}  // namespace
