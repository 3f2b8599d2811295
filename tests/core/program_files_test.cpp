// Where the program looks for its data and writes its snapshots, wherever it is started from, and
// what it says when that goes wrong: before the show starts (status 2) or as the show's own end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "show_run.h"
#include "support/temp_dir.h"
#include "support/x_server.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

TEST(ProgramFiles, DataIsFoundAndSnapshotFoldersAreMadeOrRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& cwd)> prepare;
    std::vector<std::string> args;
    int status;
    std::string err;          // in standard error ("" for none), "$CWD" standing for the folder
    const char* made;         // a file the run leaves in the folder, or nullptr
  };
  const std::vector<Case> cases = {
      {"no data/ here: the program's own", [](const fs::path&) {}, {"fastlane"}, 75, "", nullptr},
      {"data/ here wins, missing module named",
       [](const fs::path& cwd) {
         fs::create_directory(cwd / "data");
         fs::copy_file(ts::kBuildDir + "/data/design1.pcx", cwd / "data/design1.pcx");
       },
       {},
       77,
       "$CWD/data/zemba.xm",
       nullptr},
      {"missing picture named",
       [](const fs::path& cwd) {
         fs::create_directory(cwd / "data");
         fs::copy_file(ts::kBuildDir + "/data/zemba.xm", cwd / "data/zemba.xm");
       },
       {"fastlane"},
       75,
       "cannot open data file data\\design1.pcx: $CWD/data/design1.pcx: No such file",
       nullptr},
      {"--dir that is no folder", [](const fs::path&) {}, {"--dir", "nowhere"}, 2, "cannot use nowhere", nullptr},
      {"--snap-dir made with its parents", [](const fs::path&) {},
       {"fastlane", "--snap", "0.5", "--snap-dir", "shots/new"}, 75, "", "shots/new/snap-0.500.png"},
      {"--snap times past the end named", [](const fs::path&) {},
       {"fastlane", "--snap", "6000,0.5,5000"}, 75, "no snapshot at 5000.000, 6000.000 s: the show ended at 91.2",
       "snap-0.500.png"},
      {"--snap-dir below a file",
       [](const fs::path& cwd) { std::ofstream(cwd / "file") << "x"; },
       {"fastlane", "--snap", "0.5", "--snap-dir", "file/shots"}, 2, "cannot make the snapshot folder file/shots",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir cwd("files");
    c.prepare(cwd.path());
    std::vector<std::string> argv = {ts::kBuildDir + "/afterglow", "--headless", "--raw-console"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const auto r = ts::runProgram(argv, {}, cwd.str());
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string err = c.err;
    if (const auto at = err.find("$CWD"); at != std::string::npos) err.replace(at, 4, fs::canonical(cwd.path()).string());
    if (err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    }
    if (c.status == 2) {
      EXPECT_EQ(r.out, "") << "the show started";
    }
    if (c.made) {
      EXPECT_TRUE(fs::is_regular_file(cwd.path() / c.made)) << c.made;
    }
  }
}

// Started with standard output or error closed (`prog >&- 2>&-`), a program's files still get
// descriptors of their own: its console text goes nowhere instead of into them.
TEST(ProgramFiles, ClosedStandardDescriptorsNeverLeadTextIntoTheFilesWritten) {
  const ts::TempDir dir("closed-fds");
  const std::string xm = ts::kBuildDir + "/data/zemba.xm";
  const struct {
    const char* what;
    std::vector<std::string> args;
    unsigned closed;  // bit n: descriptor n
    std::vector<std::pair<std::string, std::string>> files;  // name in `dir`, how it begins
    const char* text;  // console text that must not be in them
  } cases[] = {
      {"raw recording, output and error closed",
       {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "--seek", "175", "--record", dir / "both"},
       0b110,
       {{"both.y4m", "YUV4MPEG2 "}, {"both.wav", "RIFF"}},
       "Initializing"},
      {"raw recording, all three closed",
       {ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "--seek", "175", "--record", dir / "all"},
       0b111,
       {{"all.y4m", "YUV4MPEG2 "}, {"all.wav", "RIFF"}},
       "Initializing"},
      {"xmrender listing syncs (on standard error), error closed",
       {ts::kBuildDir + "/xmrender", xm, dir / "render.wav", "--syncs"},
       0b100,
       {{"render.wav", "RIFF"}},
       "sync "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const pid_t pid = ts::spawn(c.args, {}, -1, "/dev/null", false, c.closed);
    ASSERT_GT(pid, 0);
    EXPECT_NE(ts::waitExit(pid, std::chrono::seconds(60)), -2) << "did not end";
    for (const auto& [name, begins] : c.files) {
      const std::string bytes = ts::readAll(dir / name);
      EXPECT_EQ(bytes.substr(0, begins.size()), begins) << name << " begins with " << bytes.substr(0, 40);
      EXPECT_EQ(bytes.find(c.text), std::string::npos) << name << " holds console text";
    }
  }
}

// An output named as the input, however (the same name, another path, a link, a hard link), is
// refused before anything is written: status 2, a message, the input as it was.
TEST(ProgramFiles, AToolNeverWritesItsOutputOverItsInput) {
  const ts::TempDir dir("same-file");
  fs::copy_file(ts::kBuildDir + "/data/zemba.xm", dir / "in.xm");
  fs::copy_file(ts::kBuildDir + "/data/tox.pcx", dir / "in.pcx");
  const struct {
    const char* tool;
    std::string input;
    std::function<std::vector<std::string>(const std::string& in, const std::string& out)> args;
  } tools[] = {
      {"xmrender", dir / "in.xm", [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{ts::kBuildDir + "/xmrender", in, out};
       }},
      {"pcxview", dir / "in.pcx", [](const std::string& in, const std::string& out) {
         return std::vector<std::string>{ts::kBuildDir + "/pcxview", "--png", out, in};
       }},
  };
  for (const auto& tool : tools) {
    const std::string before = ts::readAll(tool.input);
    const std::string name = fs::path(tool.input).filename().string();
    const std::string link = dir / (name + ".link"), hard = dir / (name + ".hard");
    fs::create_symlink(tool.input, link);
    fs::create_hard_link(tool.input, hard);
    for (const std::string& out : {tool.input, dir.str() + "/./" + name, link, hard}) {
      SCOPED_TRACE(std::string(tool.tool) + " writing " + out);
      const auto r = ts::runProgram(tool.args(tool.input, out));
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find("is the input"), std::string::npos) << r.err;
      EXPECT_TRUE(ts::readAll(tool.input) == before) << "the input was written over";
    }
  }
}

// A FIFO as the phase log would hold the program at its open until a reader came: it is named
// on standard error and the show runs without the log.
TEST(ProgramFiles, AFifoAsThePhaseLogIsRefusedAndTheShowRuns) {
  const ts::TempDir dir("fifo-log");
  const std::string fifo = dir / "phases.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = ts::spawn({ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir, "fastlane"},
                              {"DEMO_PHASE_LOG=" + fifo}, -1, dir / "err.txt");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ts::waitExit(pid, std::chrono::seconds(60)), 75) << "-2: it waited for a reader";
  EXPECT_NE(ts::readAll(dir / "err.txt").find("DEMO_PHASE_LOG=" + fifo + ": not a regular file"), std::string::npos)
      << ts::readAll(dir / "err.txt");
}

// The program's main thread waits for its output: in a write to standard output, or in a poll of
// one descriptor (the console asks whether standard output takes more before each write).
bool waitsForItsOutput(pid_t pid) {
  std::istringstream call(ts::readAll("/proc/" + std::to_string(pid) + "/syscall"));
  long number = -1;
  std::string first, second;
  call >> number >> first >> second;
  if (number == SYS_write) return first == "0x1";
#ifdef SYS_poll
  if (number == SYS_poll) return second == "0x1";
#endif
  return number == SYS_ppoll && second == "0x1";
}

// Standard output a pipe that is full and that nobody reads: the console text cannot go out, and
// the first SIGTERM still ends the show as a user break.
TEST(ProgramFiles, TheFirstStopEndsTheShowWhileItsOutputIsStuck) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  const std::string block(512, 'x');
  while (write(fds[1], block.data(), block.size()) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  const pid_t pid = ts::spawn({ts::kBuildDir + "/afterglow", "--headless", "--dir", ts::kBuildDir}, {}, fds[1]);
  close(fds[1]);
  ASSERT_GT(pid, 0);
  // Signalled once it waits for standard output to take its first line, its stop handling long
  // set up by then.
  for (int i = 0; i < 2000 && !waitsForItsOutput(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(waitsForItsOutput(pid)) << "it never waited for its output";
  kill(pid, SIGTERM);
  EXPECT_EQ(ts::waitExit(pid, std::chrono::seconds(20)), 85) << "-2: the stop was not taken";
  close(fds[0]);
}

// A write that fails, by a full disk (a file size limit of 2 KB, 16 KB for mkdata so that its
// small files fit; the signal it sends ignored, as a full disk sends none) or a reader that went
// away (a closed pipe), is a failure every writer reports: its own status, a message naming the
// file, and nothing half made where it wrote.
TEST(ProgramFiles, EveryWriterReportsAWriteThatFailsAndLeavesNothingHalfMade) {
  enum Fault { kDiskFull, kClosedPipe };
  const struct {
    const char* what;
    Fault fault;
    std::function<std::vector<std::string>(const std::string& out)> args;
    int status;
    const char* says;
    std::vector<std::string> left;  // in the output folder; mkdata: its data/ holds whole files only
    std::string blocks = "4";       // the size limit in 512-byte blocks
  } cases[] = {
      {"raw recording", kDiskFull,
       [](const std::string& out) {
         return std::vector<std::string>{ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane",
                                         "--seek", "88", "--record", out + "/raw"};
       },
       74, "the recording is incomplete", {"raw.wav", "raw.y4m"}},
      {"snapshots", kDiskFull,
       [](const std::string& out) {
         return std::vector<std::string>{ts::kBuildDir + "/afterglow", "--dir", ts::kBuildDir, "--headless", "fastlane",
                                         "--seek", "80", "--snap", "80.5,81", "--snap-dir", out};
       },
       74, "cannot write the snapshot", {}},
      {"xmrender", kDiskFull,
       [](const std::string& out) {
         return std::vector<std::string>{ts::kBuildDir + "/xmrender", ts::kBuildDir + "/data/zemba.xm", out + "/out.wav"};
       },
       2, "out.wav", {}},
      {"pcxview --png", kDiskFull,
       [](const std::string& out) {
         return std::vector<std::string>{ts::kBuildDir + "/pcxview", "--png", out + "/out.png", ts::kBuildDir + "/data/tox.pcx"};
       },
       1, "out.png", {}},
      {"mkdata", kDiskFull,
       [](const std::string& out) { return std::vector<std::string>{ts::kBuildDir + "/mkdata", out}; }, 1,
       "cannot write", {"data"}, "32"},
      {"xmrender into a closed pipe", kClosedPipe,
       [](const std::string&) {
         return std::vector<std::string>{ts::kBuildDir + "/xmrender", ts::kBuildDir + "/data/zemba.xm", "/dev/stdout"};
       },
       2, "/dev/stdout", {}},
      {"pcxview --png into a closed pipe", kClosedPipe,
       [](const std::string&) {
         return std::vector<std::string>{ts::kBuildDir + "/pcxview", "--png", "/dev/stdout", ts::kBuildDir + "/data/tox.pcx"};
       },
       1, "/dev/stdout", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir("write-fails");
    const std::string out = dir / "out";
    fs::create_directories(out);
    std::vector<std::string> args = {"/bin/sh", "-c",
                                     c.fault == kDiskFull ? "trap '' XFSZ; ulimit -f " + c.blocks + "; exec \"$0\" \"$@\""
                                                          : "trap '' PIPE; exec \"$0\" \"$@\""};
    const auto program = c.args(out);
    args.insert(args.end(), program.begin(), program.end());
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);  // nobody reads
    const pid_t pid = ts::spawn(args, {}, c.fault == kClosedPipe ? pipeFds[1] : -1, dir / "err.txt");
    close(pipeFds[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ts::waitExit(pid, std::chrono::seconds(60)), c.status);
    const std::string err = ts::readAll(dir / "err.txt");
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.left);
    if (fs::is_directory(out + "/data")) {
      int whole = 0;
      for (const auto& entry : fs::directory_iterator(out + "/data")) {
        EXPECT_TRUE(ts::readAll(entry.path()) == ts::readAll(ts::kBuildDir + "/data/" + entry.path().filename().string()))
            << entry.path() << " is half made";
        ++whole;
      }
      EXPECT_GT(whole, 0) << "the files that fit are written";
    }
  }
}

}  // namespace
