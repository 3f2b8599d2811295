// The xmrender tool: its output lines, the WAV file, and refusals (exit 2, no file).
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "kit/fixtures_xm.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status = -1;
  std::string out, err;
};

// One folder per test, removed when the test program ends.
fs::path workDir() {
  static std::map<std::string, testing_support::TempDir> folders;
  const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return folders.try_emplace(test, "xmrender").first->second.path();
}

ToolRun xmrender(const std::string& args) {
  fs::path err = workDir() / "stderr.txt";
  std::string cmd = std::string(DEMO_BUILD_DIR) + "/xmrender " + args + " 2>'" + err.string() + "'";
  ToolRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::ifstream e(err);
  std::stringstream ss;
  ss << e.rdbuf();
  r.err = ss.str();
  return r;
}

// xmfix::syncSong: nine rows of 0.06 s with syncs.
std::string writeSong() {
  auto bytes = xmfix::build(xmfix::syncSong());
  fs::path file = workDir() / "song.xm";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return file.string();
}

TEST(Xmrender, PrintsSyncsThenDurationAndWritesTheWav) {
  std::string song = writeSong();
  fs::path wav = workDir() / "out.wav";
  fs::remove(wav);
  ToolRun r = xmrender("'" + song + "' -o '" + wav.string() + "' --syncs");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Rows of 0.060 s; row 2 plays twice, so order 1 starts after five rows.
  EXPECT_EQ(r.err,
            "sync 0.000 0 0 0 1\n"
            "sync 0.120 0 2 1 12\n"
            "sync 0.180 0 2 1 12\n"
            "sync 0.360 1 1 1 255\n"
            "duration 0.540\n");
  std::ifstream in(wav, std::ios::binary);
  std::vector<unsigned char> h(44);
  in.read(reinterpret_cast<char*>(h.data()), 44);
  auto u16 = [&](int at) { return h[at] | h[at + 1] << 8; };
  auto u32 = [&](int at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
  EXPECT_EQ(u16(22), 2);       // stereo
  EXPECT_EQ(u32(24), 44100u);  // rate
  EXPECT_EQ(u16(34), 16);      // bits
  EXPECT_EQ(u32(40), 9u * 3 * 882 * 4);
  EXPECT_EQ(fs::file_size(wav), 44u + 9 * 3 * 882 * 4);
}

TEST(Xmrender, AModuleCutShortInItsSampleRendersSayingWhatIsMissing) {
  std::string song = writeSong();
  fs::resize_file(song, fs::file_size(song) - 10);
  fs::path wav = workDir() / "cut.wav";
  ToolRun r = xmrender("'" + song + "' '" + wav.string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "xmrender: " + song + ": file ends at offset " + std::to_string(fs::file_size(song)) +
                       ": instrument 1 sample 1 lacks 10 of its 64 bytes (silence); rendering what is there\n"
                       "duration 0.540\n");
}

TEST(Xmrender, LoopsStartAndSecondsShapeTheRender) {
  std::string song = writeSong();
  std::string wav = (workDir() / "shaped.wav").string();
  struct Case {
    std::string args, out;
  } cases[] = {
      {"--loops 1", "duration 1.080\n"},
      {"--loop=1", "duration 1.080\n"},
      {"--loop -1 --seconds 2", "duration 2.000\n"},
      {"--seek 0.2", "duration 0.340\n"},
      {"--start 1 --seek 0.1 --syncs", "sync 0.140 0 0 0 1\nsync 0.260 0 2 1 12\nsync 0.320 0 2 1 12\nduration 0.440\n"},
      // From order 1 round to it again: order 1, then order 0 from the restart position.
      {"--start 1", "duration 0.540\n"},
      {"--start 1 --syncs", "sync 0.060 1 1 1 255\nsync 0.240 0 0 0 1\nsync 0.360 0 2 1 12\nsync 0.420 0 2 1 12\nduration 0.540\n"},
      {"--seconds 0.1 --syncs", "sync 0.000 0 0 0 1\nduration 0.100\n"},
      {"--rate 48000 --interp cubic", "duration 0.540\n"},
      {"--interp none --rate 22050", "duration 0.540\n"},
  };
  for (const Case& c : cases) {
    ToolRun r = xmrender("'" + song + "' '" + wav + "' " + c.args);
    EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
    EXPECT_EQ(r.err, c.out) << c.args;
  }
}

TEST(Xmrender, RefusesBadArgumentsAndModulesWithStatus2AndNoFile) {
  std::string song = writeSong();
  fs::path junk = workDir() / "junk.xm";
  std::ofstream(junk) << "Extended Module: but nothing after it";
  fs::path wav = workDir() / "refused.wav";
  const std::string out = " '" + wav.string() + "'";
  // Neither waited on nor read whole: a FIFO, and a (sparse) file past the loader's size limit.
  const fs::path fifo = workDir() / "fifo.xm", huge = workDir() / "huge.xm";
  fs::remove(fifo);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(huge).close();
  fs::resize_file(huge, 1ull << 32);
  const std::string cases[] = {
      "",  // the module alone plays (PlaysToTheSoundDeviceAsItRenders)
      "'" + song + "'" + out + " extra",
      "'" + song + "'" + out + " --bogus",
      "'" + song + "'" + out + " --rate",
      "'" + song + "'" + out + " --rate abc",
      "'" + song + "'" + out + " --rate 100",
      "'" + song + "'" + out + " --interp sinc",
      "'" + song + "'" + out + " --loops -2",
      "'" + song + "'" + out + " --seek 0.6",
      "'" + song + "'" + out + " -o '" + wav.string() + "'",
      "'" + song + "' --raw",
      "'" + song + "' --gain 41" + out,
      "'" + song + "'" + out + " --start 2",
      "'" + song + "'" + out + " --seconds 0",
      "'" + song + "'" + out + " --seconds x",
      "'" + (workDir() / "missing.xm").string() + "'" + out,
      "'" + junk.string() + "'" + out,
      "'" + fifo.string() + "'" + out,
      "'" + huge.string() + "'" + out,
      "'" + song + "' '" + (workDir() / "no/such/dir/x.wav").string() + "'",
  };
  for (const std::string& args : cases) {
    fs::remove(wav);
    ToolRun r = xmrender(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_FALSE(r.err.empty()) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_FALSE(fs::exists(wav)) << args;
  }
  const fs::path empty = workDir() / "empty.xm";
  std::ofstream(empty).close();
  EXPECT_EQ(xmrender("'" + empty.string() + "'" + out).err, "xmrender: " + empty.string() + ": not an XM module: the file is empty\n");
}

TEST(Xmrender, HelpPrintsTheUsage) {
  for (const char* word : {"--help", "-h"}) {
    ToolRun r = xmrender(word);
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_NE(r.out.find("usage: xmrender"), std::string::npos) << word;
    EXPECT_NE(r.out.find("--syncs"), std::string::npos) << word;
  }
}

// What the output path names is written through, never replaced: the tool once renamed its
// render over whatever the name stood for, /dev/null included.
TEST(Xmrender, WritesThroughAFifoAndALinkAndLeavesThemAsTheyWere) {
  std::string song = writeSong();
  const fs::path fifo = workDir() / "pipe", link = workDir() / "null-link";
  fs::remove(fifo);
  fs::remove(link);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/null", link);
  auto reader = std::async(std::launch::async, [&] {
    std::ifstream in(fifo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  });
  ToolRun r = xmrender("'" + song + "' '" + fifo.string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string wav = reader.get();
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.size(), 44u + 9 * 3 * 882 * 4);
  r = xmrender("'" + song + "' '" + link.string() + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Standard output takes the file's bytes: through a pipe the header's sizes say "as long as there
// is", redirected to a file they are filled in; --raw is the samples alone. Nothing else goes there.
TEST(Xmrender, StandardOutputGetsTheWavFilesBytesAndNothingElse) {
  const std::string song = writeSong();
  const fs::path wav = workDir() / "file.wav";
  ASSERT_EQ(xmrender("'" + song + "' -o '" + wav.string() + "' --syncs").status, 0);
  const std::string file = readAll(wav);
  ASSERT_EQ(file.size(), 44u + 9 * 3 * 882 * 4);
  const ToolRun piped = xmrender("'" + song + "' -o - --syncs");
  EXPECT_EQ(piped.status, 0) << piped.err;
  ASSERT_EQ(piped.out.size(), file.size());
  EXPECT_EQ(piped.out.substr(44), file.substr(44));
  EXPECT_EQ(piped.out.substr(0, 4) + piped.out.substr(8, 32), file.substr(0, 4) + file.substr(8, 32));
  std::uint32_t stated = 0;
  for (int i = 3; i >= 0; --i) stated = stated << 8 | std::uint8_t(piped.out[std::size_t(40 + i)]);
  EXPECT_GE(stated, 0xFFFFFF00u);  // the data's size as the largest it can say
  EXPECT_NE(piped.err.find("sync 0.000 0 0 0 1\n"), std::string::npos);
  const fs::path redirected = workDir() / "redirected.wav";
  EXPECT_EQ(xmrender("'" + song + "' -o - >'" + redirected.string() + "'").status, 0);
  EXPECT_EQ(readAll(redirected), file);
  const ToolRun raw = xmrender("'" + song + "' --raw -o -");
  EXPECT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(raw.out, file.substr(44));
  // --gain in decibels: -6.02 dB is half the level.
  const ToolRun quieter = xmrender("'" + song + "' --raw -o - --gain=-6.0206");
  ASSERT_EQ(quieter.out.size(), raw.out.size());
  auto sample = [](const std::string& bytes, std::size_t i) {
    return std::int16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8);
  };
  for (std::size_t i = 0; i < raw.out.size() / 2; i += 101) EXPECT_NEAR(sample(quieter.out, i), sample(raw.out, i) / 2.0, 1.0) << i;
}

// Without an output the song plays to the sound device (SDL's disk driver here, which writes what
// it is given to a file): the same samples as the render, then silence.
TEST(Xmrender, PlaysToTheSoundDeviceAsItRenders) {
  const std::string song = writeSong();
  const fs::path disk = workDir() / "device.raw";
  const ToolRun rendered = xmrender("'" + song + "' --rate 22050 --seek 0.1 --raw -o -");
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  ASSERT_EQ(rendered.out.size(), std::size_t(22050 * 0.44) * 4);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
  const ToolRun played = xmrender("'" + song + "' --rate 22050 --seek 0.1 --syncs");
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out, "");
  EXPECT_NE(played.err.find("duration 0.44"), std::string::npos) << played.err;
  EXPECT_NE(played.err.find("sync 0.020 0 2 1 12\n"), std::string::npos) << played.err;
  const std::string heard = readAll(disk);
  ASSERT_GE(heard.size(), rendered.out.size());
  EXPECT_EQ(heard.substr(0, rendered.out.size()), rendered.out);
  EXPECT_EQ(heard.find_first_not_of('\0', rendered.out.size()), std::string::npos);
  // --seconds stops the play too.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (workDir() / "cut.raw").c_str(), 1);
  const ToolRun cut = xmrender("'" + song + "' --rate 22050 --seconds 0.2 --loop -1");  // never ends by itself
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");
  EXPECT_EQ(cut.status, 0) << cut.err;
  const std::size_t at = cut.err.find("duration ");
  ASSERT_NE(at, std::string::npos) << cut.err;
  const double lasted = std::atof(cut.err.c_str() + at + 9);
  EXPECT_GE(lasted, 0.2) << cut.err;
  EXPECT_LT(lasted, 10) << cut.err;
  // A file it cannot play: one line and status 2, also when it was to play.
  const ToolRun refused = xmrender("'" + (workDir() / "missing.xm").string() + "'");
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
}

// What a shell command writes on its standard output, and its status.
std::string shellOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int st = pclose(p);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// On a terminal (a pseudo-terminal of script's here) playing shows one line, rewritten in place:
// the order of how many, the row, the time and the song's length.
TEST(Xmrender, ShowsWhereTheSongIsOnATerminal) {
  const std::string song = writeSong();
  const fs::path disk = workDir() / "terminal.raw";
  const std::string command = "timeout 60 env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + disk.string() +
                              "' script -qec \"'" + std::string(DEMO_BUILD_DIR) + "/xmrender' '" + song +
                              "' --rate 22050 --loop 1\" /dev/null";
  int status = -1;
  const std::string shown = shellOutput(command, &status);
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("\rorder   0/2  row   "), std::string::npos) << shown;
  EXPECT_NE(shown.find("/ 0:01.0 "), std::string::npos) << shown;  // twice 0.54 s
  EXPECT_NE(shown.find("\rorder   1/2  row   "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" \r\nduration 1.08"), std::string::npos) << shown;
}

// Ctrl+C stops a play that would go on for ever: a line saying where, status 130.
TEST(Xmrender, CtrlCStopsThePlay) {
  const std::string song = writeSong();
  const fs::path disk = workDir() / "stopped.raw";
  const std::string command = "timeout 60 sh -c \"SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + disk.string() + "' '" +
                              std::string(DEMO_BUILD_DIR) + "/xmrender' '" + song +
                              "' --loop -1 2>&1 & p=\\$!; sleep 0.5; kill -INT \\$p; wait \\$p; echo status \\$?\"";
  const std::string said = shellOutput(command);
  EXPECT_NE(said.find("xmrender: stopped at 0:00."), std::string::npos) << said;
  EXPECT_NE(said.find("status 130\n"), std::string::npos) << said;
}

TEST(Xmrender, InfoSaysWhatTheModuleIs) {
  const std::string song = writeSong();
  const ToolRun r = xmrender("--info '" + song + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "file: " + song + "\ntitle: fixture\ntracker: fixture writer\nchannels: 2\ninstruments: 1\n"
                   "patterns: 2\norders: 2\nduration: 0.540\n");
}

// A module whose samples do not fit into the memory there is: a message and status 2, no abort.
TEST(Xmrender, AModuleTooBigForTheMemoryEndsWithAMessage) {
  if (kSanitizedBuild) GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under any such limit";
  // 48 MB of file that the loader doubles (a ping-pong loop is kept played out forward).
  const fs::path song = workDir() / "big.xm";
  xmfix::writeBigModule(song.string(), {{false, 2, 48u << 20}});
  const fs::path err = workDir() / "err.txt";
  const int status = std::system(("ulimit -v 120000 && exec '" + std::string(DEMO_BUILD_DIR) + "/xmrender' '" +
                                  song.string() + "' /dev/null 2>'" + err.string() + "'").c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2);
  std::ifstream in(err);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "xmrender: out of memory\n");
}

// Sync lines go out as the render meets them, none held back: a song with a sync on every
// channel of every row, rendered a thousand times over, under a memory limit its lines would not
// fit into. The first lines arrive while the render goes on; closing the pipe then ends it.
TEST(Xmrender, StreamsSyncLinesWithoutHoldingThem) {
  xmfix::Song s = xmfix::squareSong(64, 1);
  s.speed = 1;
  s.bpm = 255;
  s.patterns[0].rows = 256;
  for (std::uint32_t row = 0; row < 256; ++row)
    for (std::uint32_t c = 0; c < 64; ++c) s.patterns[0].at(row, c, 64) = {0, 0, 0, 32, std::uint8_t(row)};
  const auto bytes = xmfix::build(s);
  const fs::path song = workDir() / "syncs.xm";
  std::ofstream(song, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // AddressSanitizer's shadow memory does not fit under any such limit.
  const std::string limit = kSanitizedBuild ? "" : "ulimit -v 200000 && ";
  FILE* p = popen((limit + "exec '" + std::string(DEMO_BUILD_DIR) + "/xmrender' '" + song.string() +
                   "' /dev/null --syncs --rate 8000 --loops 1000 2>&1 >/dev/null").c_str(), "r");
  ASSERT_TRUE(p);
  char line[128];
  int lines = 0;
  while (lines < 100000 && std::fgets(line, sizeof line, p)) {
    unsigned order = 9, row = 9, channel = 99, value = 999;
    double t = -1;
    if (std::sscanf(line, "sync %lf %u %u %u %u", &t, &order, &row, &channel, &value) != 5 || order != 0 ||
        row != unsigned(lines / 64 % 256) || channel != unsigned(lines % 64) || value != row) {
      ADD_FAILURE() << "line " << lines << ": " << line;
      break;
    }
    ++lines;
  }
  pclose(p);
  EXPECT_EQ(lines, 100000);
}

}  // namespace
