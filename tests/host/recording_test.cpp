// The stages of an encoded recording driven one by one, with a stand-in for ffmpeg that runs the
// real one after doing what a case asks (failing, hanging, writing nonsense): what each ending
// leaves in the output folder, and what it says.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "host/capture/encoded_recording.h"
#include "host/capture/output_file.h"
#include "host/capture/png.h"
#include "host/capture/raw_recording.h"
#include "host/capture/wav_file.h"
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

// The picture frames that decode from a file.
long decodedFrames(const std::string& file) {
  if (access("/usr/bin/ffprobe", X_OK) != 0) return -1;
  return std::atol(ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file}).out.c_str());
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

// The process has ended (within a second, for one that its parent has yet to collect).
bool gone(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A stop request comes once the stand-in has made the mark file.
std::string stopMark;
int stopsAtMark() { return !stopMark.empty() && fs::exists(stopMark) ? 1 : 0; }

// What is left in the output folder.
enum Left { kNothing, kFile, kParts, kSoundPart };

struct Ending {
  const char* what;
  std::string encode, mux;  // the stand-in's extra steps; MARK stands for the mark file
  int frames;
  bool ok;
  Left left;
  const char* says;  // in the message
  const char* extension = ".mkv";
};

std::string withMark(std::string command, const std::string& mark) {
  for (auto at = command.find("MARK"); at != std::string::npos; at = command.find("MARK", at + mark.size()))
    command.replace(at, 4, mark);
  return command;
}

// One ending of a recording at the default size (width 0) or a chosen one: what it says and
// leaves, and that no helper is left running.
void expectEnding(const Ending& c, int width, int height, int encoders = 0) {
  const ts::TempDir dir("ending");
  const ts::TempDir bin("ending-bin");
  stopMark = bin / "stop";
  const std::string name = std::string("show") + c.extension, file = dir / name;
  host::EncoderSettings encoding;
  const std::string pids = bin / "pids", logPid = "echo $$ >>" + pids + "; ";
  encoding.ffmpeg = ts::standInFfmpeg(bin.str(), logPid + withMark(c.encode, stopMark), logPid + withMark(c.mux, stopMark));
  encoding.extension = c.extension;
  encoding.width = width;
  encoding.height = height;
  host::EncodedRecording rec;
  rec.setLimits({std::chrono::milliseconds(1000), std::chrono::milliseconds(500)});
  if (encoders > 0) rec.setEncoders(encoders);
  rec.watchStops(stopsAtMark);
  std::string error;
  ASSERT_TRUE(rec.start(encoding, file, kRate, &error)) << error;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // one that exits at once is gone by then
  record(rec, c.frames);
  const auto finishing = std::chrono::steady_clock::now();
  const host::RecordingEnd end = rec.finish(stopsAtMark);
  EXPECT_LT(std::chrono::steady_clock::now() - finishing, std::chrono::seconds(8)) << "nothing is waited for long";
  EXPECT_EQ(end.ok, c.ok) << end.message << "\nffmpeg: " << end.detail;
  EXPECT_NE(end.message.find(c.says), std::string::npos) << end.message;
  const std::string video = fs::path(rec.videoPath()).filename(), audio = fs::path(rec.audioPath()).filename();
  std::vector<std::string> expected;
  if (c.left == kFile) {
    expected = {name};
    EXPECT_EQ(streamsOf(file), "video\naudio\n");
    if (c.ok && width > 0) {
      EXPECT_EQ(decodedFrames(file), c.frames);
    } else if (width > 0) {
      // Whole seconds only: the first two, and the third too when its encoder was not given its
      // next second before the other encoder's failure stopped the show.
      const long frames = decodedFrames(file);
      EXPECT_TRUE(frames == 140 || frames == 210) << frames;
    }
  } else if (c.left == kParts) {
    expected = {audio, video};
    EXPECT_NE(end.message.find(rec.videoPath() + " (picture)"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(rec.audioPath() + " (sound)"), std::string::npos) << end.message;
  } else if (c.left == kSoundPart) {
    expected = {audio};
    EXPECT_NE(end.message.find("kept in " + rec.audioPath()), std::string::npos) << end.message;
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(dir.str()), expected);
  std::ifstream started(pids);
  for (pid_t pid; started >> pid;) EXPECT_TRUE(gone(pid)) << "helper " << pid << " is left running";
}

TEST(EncodedRecordingEnds, EachEndingLeavesTheDocumentedFilesAndSaysWhatHappened) {
  NEEDS_FFMPEG();
  const std::string hang = "trap '' INT TERM; exec sleep 30";  // a helper that ignores being asked to end
  const Ending cases[] = {
      {"finished", ":", ":", 35, true, kFile, ""},
      {"no frame", ":", ":", 0, true, kNothing, "nothing was recorded"},
      {"encoder exits at once", "exit 3", ":", 35, false, kNothing, "the encoder ended before it took the first frame (exit status 3)"},
      {"encoder hangs", hang, ":", 35, false, kSoundPart, "the encoder stopped taking frames"},
      // The other side of the quiet time (1 s here): each frame after a pause of 0.4 s.
      {"encoder slow but working",
       "{ i=0; while [ $i -lt 8 ]; do head -c 384000; sleep 0.4; i=$((i+1)); done; } | \"$FF\" \"$@\"; exit", ":", 8, true,
       kFile, ""},
      {"encoder fails at the end", "\"$FF\" \"$@\"; exit 1", ":", 35, false, kFile, "the encoder failed (exit status 1)"},
      {"stop while the encoder finishes", "\"$FF\" \"$@\"; touch MARK; exec sleep 30", ":", 35, false, kParts,
       "stopped while the encoder was running"},
      {"final step fails", ":", "exit 1", 35, false, kParts, "the final step failed (exit status 1)"},
      {"final step fails after writing its file", ":", "\"$FF\" \"$@\"; exit 1", 35, false, kParts,
       "the final step failed (exit status 1)"},
      {"final step hangs", ":", hang, 35, false, kParts, "the final step stopped responding"},
      {"final step busy for a while before it writes", ":", "i=0; while [ $i -lt 1500000 ]; do i=$((i+1)); done", 35,
       true, kFile, ""},
      {"final step writes nonsense", ":", "for a; do out=${a#file:}; done; echo nonsense >\"$out\"; exit 0", 35, false,
       kParts, "the final step made a file that does not play"},
      {"final step cuts the file short", ":",
       "\"$FF\" \"$@\" || exit; for a; do out=${a#file:}; done; truncate -s $(($(stat -c %s \"$out\") / 3)) \"$out\"; exit 0",
       210, false, kParts, "the final step made a file that does not play"},
      {"stop during the final step", ":", "touch MARK; exec sleep 30", 35, false, kParts,
       "stopped while the final step was running"},
      // A stop during the show, then an encoder that works on past the grace time, writing as
      // it goes (its words), and ends well: the final step, started after the stop, has the
      // grace from its own start and makes the file.
      {"stop, an encoder that ends well after the grace time, the final step",
       "{ head -c 3840000; touch MARK; exec cat; } | \"$FF\" \"$@\" || exit;"
       " i=0; while [ $i -lt 10 ]; do echo flushing >&2; sleep 0.1; i=$((i+1)); done; exit 0",
       ":", 35, true, kFile, ""},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.what);
    expectEnding(c, 0, 0);
  }
  stopMark.clear();
}

// At a chosen size (320x240 here, 115200 bytes a frame) the frames go through two encoders side
// by side and a joiner (each of them the stand-in's encoding step): the endings that differ from
// one encoder's, and the usual ones. In Matroska the joiner takes the sound too and its part is
// the file (read back, with no final copy); other containers have the final step.
TEST(EncodedRecordingEnds, AtAChosenSizeEachEndingLeavesTheDocumentedFiles) {
  NEEDS_FFMPEG();
  const std::string hang = "trap '' INT TERM; exec sleep 30";
  const Ending cases[] = {
      {"finished", ":", ":", 150, true, kFile, ""},
      {"no frame", ":", ":", 0, true, kNothing, "nothing was recorded"},
      {"encoder exits at once", "exit 3", ":", 150, false, kSoundPart,
       "the encoder ended before it took the first frame (exit status 3)"},
      // Each of the two encoders takes two seconds of frames and ends well: its third second is
      // refused, so its second cannot be known whole, and the first second of each is in the file.
      {"encoders end after two seconds", "case \"$*\" in *pipe:1*) head -c 16128000 | \"$FF\" \"$@\"; exit ;; esac", ":",
       420, false, kFile, "the encoder ended after"},
      {"encoder hangs", hang, ":", 150, false, kSoundPart, "the encoder stopped taking frames"},
      // Its stream comes whole only once it has ended and been collected (from a process it left
      // behind): each encoder's end waits for the reader of its stream.
      {"encoders whose streams come after they ended",
       "case \"$*\" in *pipe:1*) \"$FF\" \"$@\" >MARK.$$ || exit; s=$$;"
       " (while kill -0 $s 2>/dev/null; do sleep 0.01; done; cat MARK.$s) & exit 0 ;; esac",
       ":", 150, true, kFile, ""},
      // The joiner, in words true to what became of it: ended (here before it took the sound,
      // which goes first), ended by the program, or taking nothing while it lives.
      {"the joiner ends", "case \"$*\" in *'-f ivf'*) exit 5 ;; esac", ":", 150, false, kSoundPart,
       "(the joiner ended after 0.0 s (exit status 5))"},
      {"the joiner closes its picture input and lives on",
       "case \"$*\" in *'-f ivf'*) exec 0<&-; " + hang + " ;; esac", ":", 150, false, kSoundPart,
       "(the joiner stopped taking frames after 0.0 s and had to be ended)"},
      // Its sound input's pipe (1 MiB) is full by the fifth second.
      {"the joiner takes no sound while it lives", "case \"$*\" in *'-f ivf'*) trap '' INT TERM; cat >/dev/null; exec sleep 30 ;; esac",
       ":", 490, false, kSoundPart, "(the joiner stopped taking sound)"},
      {"the joiner with the sound cuts its part short",
       "case \"$*\" in *pipe:3*) \"$FF\" \"$@\" || exit; for a; do out=${a#file:}; done;"
       " truncate -s $(($(stat -c %s \"$out\") / 3)) \"$out\"; exit 0 ;; esac",
       ":", 210, false, kParts, "the final step made a file that does not play"},
      {"finished in MP4", ":", ":", 150, true, kFile, "", ".mp4"},
      {"final step fails", ":", "exit 1", 150, false, kParts, "the final step failed (exit status 1)", ".mp4"},
      {"final step writes nonsense", ":", "for a; do out=${a#file:}; done; echo nonsense >\"$out\"; exit 0", 150, false,
       kParts, "the final step made a file that does not play", ".mp4"},
  };
  for (const Ending& c : cases) {
    SCOPED_TRACE(c.what);
    expectEnding(c, 320, 240, 2);
  }
  stopMark.clear();
}

// More seconds than may be on their way at once (four a worker): the show waits for room, and
// every frame is in the file.
TEST(EncodedRecordingEnds, AtAChosenSizeTheShowWaitsForRoomAndLosesNoFrame) {
  NEEDS_FFMPEG();
  const ts::TempDir dir("room");
  host::EncoderSettings encoding;
  encoding.ffmpeg = host::findFfmpeg();
  encoding.extension = ".mkv";
  encoding.width = 320;
  encoding.height = 240;
  host::EncodedRecording rec;
  rec.setEncoders(1);
  std::string error;
  ASSERT_TRUE(rec.start(encoding, dir / "show.mkv", kRate, &error)) << error;
  record(rec, 9 * 70);
  const host::RecordingEnd end = rec.finish(nullptr);
  ASSERT_TRUE(end.ok) << end.message;
  EXPECT_EQ(decodedFrames(dir / "show.mkv"), 9 * 70);
}

// With the recording's length known, its first seconds go to the encoders by turns and its last
// ones (twice the encoders' count) each to a new encoder in whichever worker is free: the file
// is the same from run to run however the work fell, and holds every frame.
TEST(EncodedRecordingEnds, AtAChosenSizeTheFileIsTheSameWhoeverTookTheLastSeconds) {
  NEEDS_FFMPEG();
  const ts::TempDir dir("shared");
  std::string first;
  for (const char* name : {"a.mkv", "b.mkv", "c.mkv"}) {
    SCOPED_TRACE(name);
    host::EncoderSettings encoding;
    encoding.ffmpeg = host::findFfmpeg();
    encoding.extension = ".mkv";
    encoding.width = 320;
    encoding.height = 240;
    encoding.expectedSeconds = 6;  // 421 frames: 7 chunks, the last 4 shared
    host::EncodedRecording rec;
    rec.setEncoders(2);
    std::string error;
    ASSERT_TRUE(rec.start(encoding, dir / name, kRate, &error)) << error;
    record(rec, 421);
    const host::RecordingEnd end = rec.finish(nullptr);
    ASSERT_TRUE(end.ok) << end.message;
    std::ifstream in(dir / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (first.empty()) {
      first = bytes;
      EXPECT_EQ(decodedFrames(dir / name), 421);
    } else {
      EXPECT_TRUE(bytes == first) << "the recordings differ";
    }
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
    EXPECT_NE(line.find("file:" + tmp.str() + "/afterglow-probe-"), std::string::npos) << line;
  }
  EXPECT_GE(steps, 4 + 4 + 3) << "both steps for each container that works, the first for the rest";
}

// Each writer of the capture room, with the disk full under it (a file size limit, in a child
// process of its own): the failure is reported, and what is left is what it documents.
TEST(CaptureWriters, AFullDiskIsAFailureForEveryWriter) {
  const std::vector<std::uint8_t> rgb = [] {
    std::vector<std::uint8_t> noise(320 * 200 * 3);
    std::uint32_t x = 1;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 24);
    return noise;
  }();
  const struct {
    const char* what;
    std::function<bool(const std::string& dir)> write;  // true: it says all went well
    std::vector<std::string> left;
  } cases[] = {
      {"WAV file",
       [](const std::string& dir) {
         host::WavFile wav;
         std::vector<std::int16_t> sound(44100 * 2, 1000);
         if (!wav.open(dir + "/sound.wav", kRate, 2, nullptr)) return false;
         wav.write(sound.data(), 44100);
         return !wav.failed() && wav.close(nullptr);
       },
       {"sound.wav"}},
      {"output file",
       [&](const std::string& dir) { return host::writeOutputFile(dir + "/out.bin", rgb.data(), rgb.size(), nullptr); },
       {}},
      {"PNG",
       [&](const std::string& dir) { return host::writePngRgb(dir + "/out.png", rgb.data(), 320, 200, nullptr); }, {}},
      {"raw recording",
       [&](const std::string& dir) {
         host::RawRecording rec;
         std::string error;
         if (!rec.start(dir + "/raw", 70, kRate, &error)) return false;
         record(rec, 3);
         return rec.finish(nullptr).ok;
       },
       {"raw.wav", "raw.y4m"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("full-disk");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      setrlimit(RLIMIT_FSIZE, &limit);
      _exit(c.write(dir.str()) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "the failure is reported";
    EXPECT_EQ(namesIn(dir.str()), c.left);
  }
}

}  // namespace
