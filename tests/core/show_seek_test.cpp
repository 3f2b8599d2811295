// Starting the show at a chosen moment: headless the same frames as a whole run, recorded and in
// a window the same sound from there on, in a window the same phase times once it plays on in
// real time.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "show_run.h"
#include "support/heard_sound.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/wav_samples.h"
#include "support/x_server.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

// Show times in every phase of the whole show, and in the run that skips ahead.
const std::vector<double> kWholeShowTimes = {2.0, 5.0, 10.0, 20.0, 45.0, 70.0, 90.0, 130.0, 170.0};
const std::vector<double> kFastlaneTimes = {5.0, 40.0, 85.0};

void expectSeekedFramesEqualWholeRun(bool fastlane) {
  {
    const std::vector<double>& times = fastlane ? kFastlaneTimes : kWholeShowTimes;
    std::string all;
    for (double t : times) all += (all.empty() ? "" : ",") + std::to_string(t);
    std::vector<std::string> args = {"--snap", all};
    if (fastlane) args.push_back("fastlane");
    const ts::ShowRun whole = ts::runShow(args);
    ASSERT_EQ(whole.result.status, 75) << whole.result.err;
    for (double t : times) {
      SCOPED_TRACE((fastlane ? "fastlane at " : "at ") + std::to_string(t));
      std::vector<std::string> seekArgs = {"--seek", std::to_string(t), "--snap", std::to_string(t)};
      if (fastlane) seekArgs.push_back("fastlane");
      const ts::ShowRun seeked = ts::runShow(seekArgs);
      ASSERT_EQ(seeked.result.status, 75) << seeked.result.err;
      EXPECT_EQ(seeked.result.out, whole.result.out);
      const std::string shot = ts::readAll(seeked.snapDir + "/" + ts::snapName(t));
      EXPECT_FALSE(shot.empty());
      EXPECT_TRUE(shot == ts::readAll(whole.snapDir + "/" + ts::snapName(t))) << "the frames differ";
      // The phases after the seek time come at the same show times.
      for (const auto& phase : whole.phases) {
        if (phase.time < t) continue;
        EXPECT_DOUBLE_EQ(seeked.at(phase.name), phase.time) << phase.name;
      }
    }
  }
}

TEST(ShowSeek, HeadlessFramesAtTheSeekTimeEqualThoseOfAWholeRun) { expectSeekedFramesEqualWholeRun(false); }
TEST(ShowSeek, WithFastlaneTheSeekTimeCountsFromTheSkip) { expectSeekedFramesEqualWholeRun(true); }

// The show ends at the first tick at or after its closing 12 (175.680 s): 175.6875 s, the whole
// run's last phase logged a poll step later. Up to there a seek is taken, from there on refused.
TEST(ShowSeek, AtOrPastTheEndIsRefusedBeforeTheShow) {
  const struct {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {{{"--seek", "175.685"}, false},          {{"--seek", "175.6874"}, false},
               {{"--seek", "175.6875"}, true},          {{"--seek", "176"}, true},
               {{"--seek", "91.2", "fastlane"}, false}, {{"--seek", "92", "fastlane"}, true},
               {{"--seek", "5000"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    std::vector<std::string> argv = {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = ts::runProgram(argv);
    if (c.refused) {
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(r.out.empty());
      EXPECT_NE(r.err.find("past the end of the show"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.status, 75) << r.err;
    }
  }
}

// Recorded (raw files, the fewest frames a second the show allows): the sound of a run that
// starts at T is the whole run's from T on, sample for sample, with the notes that were already
// sounding at T going on where they were rather than starting over.
TEST(ShowSeek, RecordedSoundFromTheSeekTimeIsTheWholeRunsSound) {
  if (kSanitizedBuild) GTEST_SKIP() << "recordings are checked in the plain build";
  const ts::TempDir dir("seek-sound");
  const auto record = [&](const std::string& name, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "--fps", "17",
                                      "--rate", "44100", "--record", dir / name};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = ts::runProgram(argv);
    EXPECT_EQ(r.status, 75) << name << ": " << r.err;
    fs::remove(dir / (name + ".y4m"));  // the pictures are large and not looked at here
    return ts::wavSamples(dir / (name + ".wav"));
  };
  const std::vector<std::int16_t> whole = record("whole", {});
  ASSERT_GT(whole.size(), 44100u * 2 * 170);
  for (const char* seek : {"9.4", "95.5", "170.123"}) {
    SCOPED_TRACE(std::string("--seek ") + seek);
    const std::vector<std::int16_t> seeked = record("seek", {"--seek", seek});
    ASSERT_FALSE(seeked.empty());
    ASSERT_LE(seeked.size(), whole.size());
    // Both end with the show; the seeked one starts a refresh before its first frame (at T or the
    // refresh after), as the whole one starts a refresh before its first.
    const std::size_t offset = whole.size() - seeked.size();
    const double start = static_cast<double>(offset / 2) / 44100;
    EXPECT_GE(start, std::stod(seek) - 1.0 / 17 - 0.001);
    EXPECT_LE(start, std::stod(seek) + 0.001);
    const auto differ = std::mismatch(seeked.begin(), seeked.end(), whole.begin() + static_cast<long>(offset));
    EXPECT_TRUE(differ.first == seeked.end())
        << "differs from " << static_cast<double>((differ.first - seeked.begin()) / 2) / 44100 << " s after the seek";
  }
}

// In a window, through SDL's disk audio driver (every buffer the device takes, written to a
// file): the sound of a run that starts at T is the whole run's from T on, sample for sample,
// as a recording's is (the kit mixes its way to T in the window too, so the notes sounding at T
// go on where they were).
TEST(ShowSeek, InAWindowTheSoundFromTheSeekTimeIsTheWholeRunsSound) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  const ts::TempDir dir("seek-disk-audio");
  ts::writeShortShow(dir.path());
  constexpr int kRate = 44100;
  const auto whole = ts::runProgram({ts::kBuildDir + "/afterglow", "--headless", "--dir", dir.str(), "--fps", "17",
                                     "--rate", "44100", "--record", dir / "whole", "fastlane"});
  ASSERT_EQ(whole.status, 75) << whole.err;
  fs::remove(dir / "whole.y4m");
  const std::vector<std::int16_t> wholeSound = ts::wavSamples(dir / "whole.wav");
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  // Between two rows, each of which starts a note.
  const double seek = 1.03;
  const pid_t pid = ts::spawn({ts::kBuildDir + "/afterglow", "--dir", dir.str(), "--rate", "44100", "--seek",
                               std::to_string(seek), "fastlane"},
                              {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "heard.raw")},
                              -1, dir / "err.txt");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(ts::waitExit(pid, std::chrono::seconds(30)), 75) << ts::readAll(dir / "err.txt");
  const std::vector<std::int16_t> heard = ts::rawSamples(dir / "heard.raw");
  const auto from = static_cast<std::size_t>(std::llround(seek * kRate));
  ASSERT_GT(wholeSound.size() / 2, from);
  const ts::Heard h = ts::compareFrames(heard, wholeSound, from);
  // Through to the whole run's end (the window plays on a little past it), a tenth of a second
  // of underruns at most.
  EXPECT_EQ(h.matched, wholeSound.size() / 2 - from)
      << "the window's sound differs from the whole run's " << static_cast<double>(h.matched) / kRate
      << " s after the seek";
  EXPECT_LT(h.silence, static_cast<std::size_t>(kRate / 10));
}

// In a window with SDL's dummy audio: the seeked run plays on in real time from the seek time,
// the sound from the seek time on heard from show time T, so its next phase does not come before
// the whole run's. Held to what the device played (its log), not to the wall clock: a busy machine
// delays the device's pulls, the kit's syncs and the show's look at them, and with them the
// phase, but can move neither the show time at which the sound began nor bring a phase earlier.
TEST(ShowSeek, InAWindowTheNextPhaseComesAtTheSameShowTime) {
  if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
  if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
  constexpr int kRate = 44100;
  constexpr double kHold = 0.25;  // the longest the clock stands at the seek time for the device
  const struct {
    double seek;
    bool fastlane;
    const char* phase;
  } cases[] = {{49.5, false, "tunnel"}, {83.0, false, "interlude"}, {89.5, true, "text-mode"}};
  ts::PrivateXServer x;
  ASSERT_TRUE(x.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.phase);
    std::vector<std::string> wholeArgs;
    if (c.fastlane) wholeArgs.push_back("fastlane");
    const ts::ShowRun whole = ts::runShow(wholeArgs);
    const ts::TempDir dir("seek-window");
    const std::string log = dir / "phases.log", pullLog = dir / "pulls.log";
    std::vector<std::string> args = {ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--rate", "44100",
                                     "--seek", std::to_string(c.seek)};
    if (c.fastlane) args.push_back("fastlane");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ts::spawn(args,
                                {"DISPLAY=" + x.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log,
                                 "DEMO_PULL_LOG=" + pullLog},
                                -1, dir / "err.txt");
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1000 && !ts::phasesIn(log).count(c.phase); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    kill(pid, SIGTERM);
    ts::waitExit(pid, std::chrono::seconds(10));
    const auto seeked = ts::phasesIn(log);
    ASSERT_TRUE(seeked.count(c.phase)) << ts::readAll(dir / "err.txt");
    const double phase = seeked.at(c.phase);
    const std::vector<ts::Pull> pulls = ts::pullsIn(pullLog);
    ASSERT_FALSE(pulls.empty()) << "no sound device log";
    ASSERT_EQ(pulls.front().kind, "open");
    const ts::Pull& opened = pulls.front();
    const auto first = std::find_if(pulls.begin(), pulls.end(), [](const ts::Pull& p) { return p.frames > 0; });
    ASSERT_TRUE(first != pulls.end()) << "the device took no sound";
    // The clock stands at the seek time until the device takes its first frames, so those are
    // heard at show time T; a device that takes longer than the clock waits for it starts later,
    // but never as late as a clock that did not wait.
    const double start = first->stamp - opened.stamp;
    if (start < kHold - 0.05) EXPECT_NEAR(first->time, c.seek, 1e-6) << "the show time ran before the sound began";
    else EXPECT_LT(first->time - c.seek, start) << "the show time ran before the sound began";
    // From there on the clock runs from the stamp of those first frames: each pull's show time
    // and stamp differ as theirs do (a pull reads the stamp just after the time, so never by
    // more). And frame f after T is heard at T + f / rate on a device that keeps time: one that
    // pulls ahead of that (the dummy driver sleeps whole milliseconds) brings the syncs on by
    // as much, a late one delays them.
    double lag = -1e9, ahead = 0;  // the show time behind the stamps; the sound ahead of them
    long long taken = 0;
    for (auto p = first; p != pulls.end() && p->time <= phase; ++p) {
      const double wall = p->stamp - first->stamp;
      if (p != first) lag = std::max(lag, (p->time - first->time) - wall);
      ahead = std::max(ahead, static_cast<double>(taken) / kRate - wall);
      taken += p->frames;
    }
    EXPECT_NEAR(lag, 0, 5e-5) << "the show time did not run from the stamp of the first frames";
    EXPECT_GE(phase, whole.at(c.phase) - ts::kFrame - ahead) << "the show ran ahead of its sound";
    // Real time from the seek on: the wall clock took about as long as the show time it played.
    EXPECT_GT(took.count(), (whole.at(c.phase) - c.seek) * 0.9);
  }
}

}  // namespace
