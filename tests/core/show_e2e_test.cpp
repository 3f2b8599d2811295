// The whole show in virtual time with the default data set.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "core/options.h"
#include "gfx/pcx.h"
#include "host/pc/machine.h"
#include "host/capture/recorder.h"
#include "kit/fixtures_xm.h"
#include "support/sanitizers.h"
#include "show_run.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kTranscriptRaw =
    "\xFE Initializing VGA graphics -> oOOOOOOOOOOOOOOOOOOOO"
    "\n\r\xFE Initializing MIXER sound kit -> oo"
    "\n\rDeallocating memory...Success"
    "\n\rClosing MIXER...Success"
    "\n\n\rProcess killed #105 [Killah 666]\n\r";

std::string toUtf8Console(std::string s) {
  std::string out;
  for (char c : s) {
    if (static_cast<unsigned char>(c) == 0xFE) out += "\u25A0";
    else out += c;
  }
  return out;
}

// A picture of the data set as the scan-out shows it in the given palette (nullptr: its own).
ts::Image expectedPicture(const std::string& file, const std::uint8_t* palette = nullptr) {
  std::vector<std::uint8_t> pixels(64000), own(768);
  std::vector<std::uint8_t> dac(768);
  std::string path = "data\\" + file;
  fs::path old = fs::current_path();
  fs::current_path(ts::kBuildDir);
  const int rc = loadPcx(path.c_str(), pixels.data(), own.data(), 320, 200);
  fs::current_path(old);
  ts::Image img;
  if (rc != 0) return img;
  img.width = 320;
  img.height = 200;
  img.rgb.resize(320 * 200 * 3);
  host::scanoutRgb(pixels.data(), palette ? palette : own.data(), img.rgb.data());
  return img;
}

std::vector<std::uint8_t> palettePart(const std::string& file) {
  std::vector<std::uint8_t> pixels(256 * 256), palette(768);
  fs::path old = fs::current_path();
  fs::current_path(ts::kBuildDir);
  loadPcx(("data\\" + file).c_str(), pixels.data(), palette.data(), 320, 200);
  fs::current_path(old);
  return palette;
}

bool sameImage(const ts::Image& a, const ts::Image& b, int firstRow = 0, int lastRow = 199) {
  if (!a.ok() || !b.ok()) return false;
  for (int y = firstRow; y <= lastRow; ++y)
    for (int x = 0; x < 320; ++x)
      if (!std::equal(a.px(x, y), a.px(x, y) + 3, b.px(x, y))) return false;
  return true;
}

bool allBlack(const ts::Image& a) {
  return a.ok() && std::all_of(a.rgb.begin(), a.rgb.end(), [](std::uint8_t c) { return c == 0; });
}

// Every component at least the final picture's, and some brighter: still on its way from white.
bool brighterThan(const ts::Image& a, const ts::Image& target) {
  if (!a.ok() || !target.ok()) return false;
  bool someBrighter = false;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    if (a.rgb[i] < target.rgb[i]) return false;
    someBrighter |= a.rgb[i] > target.rgb[i];
  }
  return someBrighter;
}

using show_timeline::firstAfter;
using show_timeline::nextRefresh;

// One run of the whole show serves every check of it (a run under the sanitizers takes a while).
struct FullShow {
  static inline ts::ShowRun run;
  static inline std::vector<ts::Sync> syncs;
  static inline show_timeline::Timeline expected;
  static inline std::vector<double> snaps;
  static inline std::size_t creditSnaps = 0, cloudSnaps = 0;

  static void start() {
    syncs = ts::musicSyncs();
    const auto title = palettePart("design1.pcx");
    expected = show_timeline::predict(syncs, title[762], false);
    const auto& e = expected;
    snaps = {e.titleFade / 2,
             (e.titleShown + e.cloud) / 2,
             e.interlude + 0.1,
             e.greetings - 0.05,
             e.greetingEvents.empty() ? e.greetings + 0.1 : (e.greetings + e.greetingEvents[0]) / 2,
             e.endPicture + 0.1,
             e.textMode - 0.05};
    for (std::size_t n : {4u, 9u, 14u})
      if (n < e.greetingEvents.size()) snaps.push_back((e.greetingEvents[n - 1] + e.greetingEvents[n]) / 2);
    // The tunnel a moment before beats 13, 29 and 45, each well inside one credit's stretch, when
    // the last flash has faded: the palette is the texture's own again.
    creditSnaps = snaps.size();
    for (std::size_t beat : {13u, 29u, 45u})
      if (beat <= e.tunnelBeats.size()) snaps.push_back(e.tunnelBeats[beat - 1] - 2 * ts::kFrame);
    // The cloud gathered into each picture: 100 passes after beats 1 and 24, before beats 16 and 36.
    cloudSnaps = snaps.size();
    for (auto [from, to] : {std::pair{1u, 16u}, std::pair{24u, 36u}})
      if (to <= e.cloudBeats.size()) snaps.push_back((e.cloudBeats[from - 1] + 1.7 + e.cloudBeats[to - 1]) / 2);
    std::string list;
    for (double s : snaps) list += (list.empty() ? "" : ",") + std::to_string(s);
    run = ts::runShow({"--raw-console", "--snap", list});
  }
  static ts::Image snap(std::size_t i) {
    // The snapshot's name carries the time as given, to three decimals.
    return ts::readPng(run.snapDir + "/" + ts::snapName(std::stod(std::to_string(snaps[i]))));
  }
};

void checkEndsWithTheClosingLinesAndStatus75() {
  using F = FullShow;
  EXPECT_EQ(F::run.result.status, 75) << F::run.result.err;
  EXPECT_EQ(F::run.result.out, kTranscriptRaw);
}

void checkReachesEveryPhaseInOrderWhenTheMusicSaysSo() {
  using F = FullShow;
  ASSERT_GE(F::syncs.size(), 60u) << "xmrender listed too few sync events";
  const std::vector<std::pair<const char*, double>> phases = {
      {"title-fade", F::expected.titleFade}, {"title-shown", F::expected.titleShown}, {"cloud", F::expected.cloud},
      {"tunnel", F::expected.tunnel},      {"interlude", F::expected.interlude}, {"greetings", F::expected.greetings},
      {"end-picture", F::expected.endPicture}, {"text-mode", F::expected.textMode}};
  double previous = -1;
  const double music = F::run.at("music");
  ASSERT_FALSE(std::isnan(music));
  for (const auto& [name, when] : phases) {
    const double actual = F::run.at(name) - music;
    ASSERT_FALSE(std::isnan(actual)) << name << " never reached";
    EXPECT_NEAR(actual, when, ts::kFrame + 0.002) << name;
    EXPECT_GT(actual, previous) << name;
    previous = actual;
  }
  EXPECT_EQ(F::expected.greetingEvents.size(), 15u);
}

void checkSnapshotsShowTheRightPictureAndPaletteState() {
  using F = FullShow;
  EXPECT_TRUE(allBlack(F::snap(0))) << "title visible before sync 1";
  EXPECT_TRUE(sameImage(F::snap(1), expectedPicture("design1.pcx"))) << "title not in its own colours";
  const auto interlude = expectedPicture("distanc.pcx");
  EXPECT_TRUE(brighterThan(F::snap(2), interlude)) << "interlude not emerging from white";
  EXPECT_TRUE(sameImage(F::snap(3), interlude)) << "interlude not in its own colours at its end";
  const auto greet0 = expectedPicture("greet0.pcx", palettePart("greet3.pcx").data());
  EXPECT_TRUE(sameImage(F::snap(4), greet0, 0, 49)) << "top quarter of greeting 0";
  const auto end = expectedPicture("slut.pcx");
  EXPECT_TRUE(brighterThan(F::snap(5), end)) << "end picture not emerging from white";
  EXPECT_TRUE(sameImage(F::snap(6), end)) << "end picture not in its own colours";
  // Between counted events n and n+1 the sharp quarter is n mod 4 of greeting n / 4.
  const auto greetPalette = palettePart("greet3.pcx");
  std::size_t i = 7;
  for (int n : {4, 9, 14}) {
    if (i >= F::snaps.size()) break;
    const auto greet = expectedPicture("greet" + std::to_string(n / 4) + ".pcx", greetPalette.data());
    const int q = n % 4;
    EXPECT_TRUE(sameImage(F::snap(i++), greet, 50 * q, 50 * q + 49)) << "greetings after " << n << " events";
  }
}

void checkTheTunnelShowsEachCreditLineInTheTexturesColours() {
  using F = FullShow;
  ASSERT_GE(F::expected.tunnelBeats.size(), 57u);
  ASSERT_EQ(F::cloudSnaps - F::creditSnaps, 3u);
  const auto texturePalette = palettePart("textur.pcx");
  const char* credits[] = {"tox.pcx", "ulm.pcx", "qm.pcx"};
  for (int k = 0; k < 3; ++k) {
    std::vector<std::uint8_t> pixels(64000), unused(768);
    fs::path old = fs::current_path();
    fs::current_path(ts::kBuildDir);
    ASSERT_EQ(loadPcx((std::string("data\\") + credits[k]).c_str(), pixels.data(), unused.data(), 320, 200), 0);
    fs::current_path(old);
    const ts::Image shot = F::snap(F::creditSnaps + k);
    ASSERT_TRUE(shot.ok()) << credits[k];
    // A beat's flash may not have faded yet, so the colours are checked for what the palette
    // makes of them: every pixel of one credit colour shows the same colour, at least as bright
    // as the texture palette's entry (the tunnel under it varies from pixel to pixel).
    std::map<int, std::array<std::uint8_t, 3>> seen;
    int lit = 0, matching = 0;
    for (int i = 48000; i < 64000; ++i) {
      if (pixels[i] == 0) continue;
      ++lit;
      const std::uint8_t* got = &shot.rgb[3 * i];
      auto [it, fresh] = seen.try_emplace(pixels[i], std::array<std::uint8_t, 3>{got[0], got[1], got[2]});
      bool ok = std::equal(got, got + 3, it->second.begin());
      for (int c = 0; c < 3; ++c) {
        const int six = texturePalette[3 * pixels[i] + c];
        ok &= got[c] >= ((six << 2) | (six >> 4));
      }
      matching += ok;
    }
    EXPECT_GT(lit, 500) << credits[k];
    EXPECT_EQ(matching, lit) << credits[k] << " not laid over the tunnel";
  }
}

void checkTheCloudIsOnScreenWhileGatheredIntoEachPicture() {
  using F = FullShow;
  ASSERT_EQ(F::snaps.size() - F::cloudSnaps, 2u);
  // The shapes themselves are checked by the scene's own tests; here the points must be on
  // screen (the cloud's blue colours below the title's rows) at both moments.
  for (std::size_t i = F::cloudSnaps; i < F::snaps.size(); ++i) {
    const ts::Image shot = F::snap(i);
    ASSERT_TRUE(shot.ok());
    int lit = 0;
    for (int y = 100; y < 200; ++y)
      for (int x = 0; x < 320; ++x) lit += shot.px(x, y)[2] > 100;
    EXPECT_GT(lit, 300) << "no cloud at " << F::snaps[i];
  }
}

TEST(FullShow, PlaysFromTitleToEndInStepWithTheMusic) {
  FullShow::start();
  using Check = void (*)();
  const std::pair<const char*, Check> checks[] = {
      {"closing lines", checkEndsWithTheClosingLinesAndStatus75},
      {"phases", checkReachesEveryPhaseInOrderWhenTheMusicSaysSo},
      {"snapshots", checkSnapshotsShowTheRightPictureAndPaletteState},
      {"credits", checkTheTunnelShowsEachCreditLineInTheTexturesColours},
      {"cloud", checkTheCloudIsOnScreenWhileGatheredIntoEachPicture}};
  for (auto [name, check] : checks) {
    SCOPED_TRACE(name);
    check();
  }
}

TEST(Fastlane, SkipsToTheInterludeAndEndsTheSameWay) {
  auto run = ts::runShow({"--raw-console", "fastlane"});
  EXPECT_EQ(run.result.status, 75) << run.result.err;
  EXPECT_EQ(run.result.out, kTranscriptRaw);
  EXPECT_TRUE(std::isnan(run.at("title")));
  EXPECT_TRUE(std::isnan(run.at("cloud")));
  const double music = run.at("music");
  EXPECT_NEAR(run.at("interlude"), music, 0.001);
  EXPECT_LT(run.at("interlude"), run.at("greetings"));
  EXPECT_LT(run.at("greetings"), run.at("end-picture"));
  EXPECT_LT(run.at("end-picture"), run.at("text-mode"));
  // The music plays on from order position 9 exactly as if rendered from there.
  const auto from9 = ts::musicSyncs({"--start", "9"});
  // The picture fades look at the sync value once a tick, the flasher once a frame.
  const double tick = 1.0 / 64 + 0.002;
  const double greetings = firstAfter(from9, 12, 0);
  const double endPicture = nextRefresh(firstAfter(from9, 14, greetings));
  const double textMode = firstAfter(from9, 12, endPicture);
  EXPECT_NEAR(run.at("greetings") - music, greetings + tick / 2, tick / 2);
  EXPECT_NEAR(run.at("end-picture") - music, endPicture, ts::kFrame);
  EXPECT_NEAR(run.at("text-mode") - music, textMode + tick / 2, tick / 2);
}

TEST(ShowConsole, ConvertsCodePage437ForTheTerminal) {
  auto run = ts::runShow({"fastlane"});
  EXPECT_EQ(run.result.status, 75);
  EXPECT_EQ(run.result.out, toUtf8Console(kTranscriptRaw));
}

// A data folder with the default pictures and, in place of the music, what `music` makes there.
ts::TempDir dataSetWithMusic(const std::function<void(const fs::path&)>& music) {
  ts::TempDir folder("music");
  const std::string dir = folder.str();
  fs::create_directories(dir + "/data");
  for (const auto& entry : fs::directory_iterator(ts::kBuildDir + "/data"))
    if (entry.path().extension() == ".pcx") fs::create_symlink(entry.path(), dir + "/data/" + entry.path().filename().string());
  music(dir + "/data/zemba.xm");
  return folder;
}

void expectClosingLines(const std::string& out, const std::string& killed) {
  const std::string tail = "\n\rDeallocating memory...Success\n\rClosing MIXER...Success\n\n\r" + killed + "\n\r";
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

void sparseFile(const fs::path& path, std::uintmax_t bytes) {
  std::ofstream(path).close();
  fs::resize_file(path, bytes);
}

// The music cannot be had: the show ends as for a missing module and says why. A FIFO is never
// waited on, a file past the loader's limit is never read.
TEST(ShowFailures, MusicThatCannotBeLoadedEndsWithMixerLoadFailedAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* why;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, "No such file"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file but a FIFO"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file but a folder"},
      {"4 GB", [](const fs::path& p) { sparseFile(p, 4ull << 30); }, "too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir = dataSetWithMusic(c.make);
    auto run = ts::runShow({"--raw-console", "--dir", dir.str()});
    EXPECT_EQ(run.result.status, 77);
    expectClosingLines(run.result.out, "Process killed #73 [MIXER load failed]");
    EXPECT_NE(run.result.err.find(c.why), std::string::npos) << run.result.err;
  }
}

// Under a memory limit the show ends through its own "Out of memory" exit, wherever the heap
// runs dry: reading the module file, or the loader making its samples.
TEST(ShowFailures, RunningOutOfMemoryEndsWithTheShowsOwnExit) {
  if (kSanitizedBuild) GTEST_SKIP() << "AddressSanitizer reserves far more address space than any limit";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a file within the size limit", [](const fs::path& p) { sparseFile(p, 200u << 20); }},
      // 48 MB of file that the loader doubles (a ping-pong loop is kept played out forward).
      {"a sample the loader expands", [](const fs::path& p) { xmfix::writeBigModule(p.string(), {{false, 2, 48u << 20}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::TempDir dir = dataSetWithMusic(c.make);
    const auto r = ts::runProgram({"/bin/sh", "-c", "ulimit -v 120000 && exec \"$0\" \"$@\"", ts::kBuildDir + "/afterglow",
                                   "--headless", "--raw-console", "--dir", dir.str()});
    EXPECT_EQ(r.status, 'O');
    EXPECT_NE(r.out.find("Initializing MIXER sound kit -> oo"), std::string::npos) << "ran dry before the music";
    expectClosingLines(r.out, "Process killed #117 [Out of memory]");
  }
}

TEST(ShowFailures, MissingPicturesLeaveTheirSlotsBlankAndTheShowGoesOn) {
  const ts::TempDir scratch("nopics");
  const std::string dir = scratch.str();
  fs::create_directories(dir + "/data");
  fs::copy_file(ts::kBuildDir + "/data/zemba.xm", dir + "/data/zemba.xm");
  auto run = ts::runShow({"--raw-console", "--dir", dir, "fastlane", "--snap", "0.5"});
  EXPECT_EQ(run.result.status, 75);
  EXPECT_EQ(run.result.out, kTranscriptRaw);
  // The interlude's slot is all colour 0 and its palette all black: the screen fades from white
  // to black, one grey for every pixel on the way.
  const ts::Image shot = ts::readPng(run.snapDir + "/" + ts::snapName(0.5));
  ASSERT_TRUE(shot.ok());
  const std::uint8_t grey = shot.rgb[0];
  EXPECT_TRUE(std::all_of(shot.rgb.begin(), shot.rgb.end(), [grey](std::uint8_t c) { return c == grey; }));
  EXPECT_GT(grey, 60);
  EXPECT_LT(grey, 200);
}

TEST(ShowOptions, BadOptionPrintsUsageAndExits2BeforeAnyOutput) {
  auto r = ts::runProgram({ts::kBuildDir + "/afterglow", "--frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("unknown option --frobnicate"), std::string::npos);
  EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

// At the lowest refresh rate the show takes (few frames to record) it still sees every beat: the
// point cloud morphs and gives way to the tunnel, and the show plays to its end.
const std::string kLowestFps = std::to_string(kMinFps);

TEST(ShowOptions, AtTheLowestRefreshRateTheShowFollowsItsMusicToTheEnd) {
  auto run = ts::runShow({"--fps", kLowestFps});
  EXPECT_EQ(run.result.status, 75) << run.result.err;
  // The cloud's last beat comes at 49.92 s; the palette then rises to white, a step a frame.
  EXPECT_NEAR(run.at("tunnel"), 49.92 + 64.0 / kMinFps, 2.0 / kMinFps);
}

TEST(ShowRecording, TwoRunsGiveIdenticalRecordings) {
  if (kSanitizedBuild) GTEST_SKIP() << "two whole recordings are checked in the plain build";
  const ts::TempDir scratch("rec");
  const std::string dir = scratch.str();
  auto first = ts::runShow({"fastlane", "--fps", kLowestFps, "--record", dir + "/a"});
  auto second = ts::runShow({"fastlane", "--fps", kLowestFps, "--record", dir + "/b"});
  ASSERT_EQ(first.result.status, 75) << first.result.err;
  ASSERT_EQ(second.result.status, 75) << second.result.err;
  for (const char* ext : {".y4m", ".wav"}) {
    std::ifstream a(dir + "/a" + ext, std::ios::binary), b(dir + "/b" + ext, std::ios::binary);
    const std::string da((std::istreambuf_iterator<char>(a)), {}), db((std::istreambuf_iterator<char>(b)), {});
    EXPECT_GT(da.size(), 1000u) << ext;
    EXPECT_TRUE(da == db) << ext << " differs between runs";
  }
}

}  // namespace

namespace {

TEST(ShowRecording, MkvThroughFfmpegHasPictureAndSoundAndIsReproducible) {
  if (kSanitizedBuild) GTEST_SKIP() << "encoding is checked in the plain build";
  if (host::findFfmpeg().empty() || access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "ffmpeg is not installed";
  const ts::TempDir scratch("mkv");
  const std::string dir = scratch.str();
  auto first = ts::runShow({"fastlane", "--fps", kLowestFps, "--record", dir + "/a.mkv"});
  auto second = ts::runShow({"fastlane", "--fps", kLowestFps, "--record", dir + "/b.mkv"});
  ASSERT_EQ(first.result.status, 75) << first.result.err;
  ASSERT_EQ(second.result.status, 75) << second.result.err;
  auto probe = ts::runProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_type,width,height",
                               "-of", "csv=p=0", dir + "/a.mkv"});
  EXPECT_NE(probe.out.find("video,640,400"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("audio"), std::string::npos) << probe.out;
  std::ifstream a(dir + "/a.mkv", std::ios::binary), b(dir + "/b.mkv", std::ios::binary);
  const std::string da((std::istreambuf_iterator<char>(a)), {}), db((std::istreambuf_iterator<char>(b)), {});
  EXPECT_GT(da.size(), 10000u);
  EXPECT_TRUE(da == db) << "the two recordings differ";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.mkv", "b.mkv"})) << "the parts of a finished recording are removed";
}

}  // namespace
