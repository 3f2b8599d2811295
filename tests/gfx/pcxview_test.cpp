// The pcxview tool: PNG output against the reference decoder, errors, and the window under a real
// X server (Xvfb), grabbed from the screen.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/corpus.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "support/x_server.h"
#include "pcx_files.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using ts::PrivateXServer;
using ts::spawn;
using ts::waitExit;
const std::string kTool = std::string(DEMO_BUILD_DIR) + "/pcxview";
const fs::path kCorpus = corpus::dir() / "pcx";

pcxtest::RgbImage readPng(const std::string& path) {
  pcxtest::RgbImage img;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
  image.format = PNG_FORMAT_RGB;
  img.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, img.rgb.data(), 0, nullptr)) return {};
  img.width = static_cast<int>(image.width);
  img.height = static_cast<int>(image.height);
  return img;
}

// Files of these tests go to one folder, removed when the test program ends.
const ts::TempDir scratchFolder("pcxview");

std::string scratch(const std::string& name) { return scratchFolder / name; }

TEST(PcxView, PngOfEveryCorpusPictureMatchesTheReferenceDecoder) {
  ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << "build pcxview first";
  const auto pictures = corpus::listed("pcx");
  ASSERT_FALSE(pictures.empty()) << "the corpus manifest lists no pictures";
  for (const std::string& f : pictures) ASSERT_TRUE(corpus::present(f)) << "corpus file missing: " << f;
  if (!pcxtest::referenceDecode((corpus::dir() / pictures.front()).string())) GTEST_SKIP() << "no reference decoder";
  for (const std::string& listed : pictures) {
    const fs::directory_entry entry(corpus::dir() / listed);
    const auto ref = pcxtest::referenceDecode(entry.path().string());
    ASSERT_TRUE(ref);
    const std::string out = scratch(entry.path().stem().string() + ".png");
    const auto r = ts::runProgram({kTool, "--png", out, entry.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto png = readPng(out);
    ASSERT_EQ(png.width, ref->width) << entry.path();
    ASSERT_EQ(png.height, ref->height) << entry.path();
    // The palette passes through six bits, as on the adapter.
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < png.rgb.size(); ++i) mismatches += png.rgb[i] != pcxtest::throughDac(ref->rgb[i]);
    EXPECT_EQ(mismatches, 0u) << entry.path();
  }
}

TEST(PcxView, SizeOptionAndErrors) {
  const std::string rose = corpus::file("pcx/rose256x256.pcx");
  const std::string out = scratch("sized.png");
  auto r = ts::runProgram({kTool, "--png", out, rose, "--size", "256x100"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readPng(out).height, 100);

  const ts::TempDir own("pcxview-fifo");  // a FIFO of this run of the test
  const std::string fifo = own / "fifo.pcx";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {{"--png", out, "/nonexistent/x.pcx"}, 1, "loader result 3 (cannot open: path not found)"},
      {{"--png", out, scratch("missing.pcx")}, 1, "loader result 2 (cannot open: file not found)"},
      {{"--png", out, rose, "--size", "0x5"}, 2, "bad value for --size: '0x5' (WxH, each 1..4096)"},
      {{"--png", out, rose, "--size", "12"}, 2, "bad value for --size: '12' (WxH"},
      {{"--png", scratchFolder.str(), rose}, 1, "it is a folder"},
      {{"--png", out, fifo}, 1, "not a regular file but a FIFO"},
      {{"--png"}, 2, "--png needs a value"},
      {{"--png", out, rose, "--size"}, 2, "--size needs a value"},
      {{"--png", out}, 2, "--png converts one picture, not 0"},
      {{"--size", "2x2", rose}, 2, "--size goes with --png"},
      {{}, 2, "no picture named"},
      {{"--bogus"}, 2, "unknown option"},
      {{}, 2, "usage"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {kTool};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = ts::runProgram(args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A file name is the host's: a backslash in it is a character of the name, not a DOS separator.
TEST(PcxView, TakesANameWithABackslash) {
  const std::string rose = corpus::file("pcx/rose256x256.pcx");
  const std::string odd = scratch("rose\\256.pcx");
  fs::copy_file(rose, odd, fs::copy_options::overwrite_existing);
  const auto plain = ts::runProgram({kTool, "--png", scratch("plain.png"), rose});
  const auto r = ts::runProgram({kTool, "--png", scratch("odd.png"), odd});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(r.status, 0) << r.err;
  const pcxtest::RgbImage want = readPng(scratch("plain.png")), got = readPng(scratch("odd.png"));
  EXPECT_EQ(got.width, want.width);
  EXPECT_TRUE(got.rgb == want.rgb);
}

TEST(PcxView, HelpPrintsTheUsage) {
  for (const char* word : {"--help", "-h"}) {
    const auto r = ts::runProgram({kTool, word});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_NE(r.out.find("usage: pcxview"), std::string::npos) << word;
  }
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
};

Box nonBlack(const pcxtest::RgbImage& img) {
  Box b;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t* p = &img.rgb[(static_cast<std::size_t>(y) * img.width + x) * 3];
      if (p[0] + p[1] + p[2] < 30) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  return b;
}

// How far the screen's picture is from `expected` (8-bit RGB) placed at (dx, dy) in the 320x200
// screen: the mean difference per component, sampled at each screen pixel's centre in columns
// [fromX, toX). The linear step of the scaling only blends edges, so a shown picture is close.
double distanceTo(const pcxtest::RgbImage& screen, const Box& box, const pcxtest::RgbImage& expected, int dx, int dy,
                  int fromX, int toX) {
  if (box.w() <= 0 || box.h() <= 0) return 1e9;  // nothing lit (or no screen grabbed)
  double diff = 0;
  int samples = 0;
  for (int sy = 0; sy < 200; ++sy)
    for (int sx = fromX; sx < toX; ++sx) {
      const int px = box.x0 + (2 * sx + 1) * box.w() / 640;
      const int py = box.y0 + (2 * sy + 1) * box.h() / 400;
      const int ex = sx - dx, ey = sy - dy;
      if (ex < 0 || ey < 0 || ex >= expected.width || ey >= expected.height) continue;
      for (int c = 0; c < 3; ++c) {
        diff += std::abs(screen.rgb[(static_cast<std::size_t>(py) * screen.width + px) * 3 + c] -
                         expected.rgb[(static_cast<std::size_t>(ey) * expected.width + ex) * 3 + c]);
        ++samples;
      }
    }
  return samples ? diff / samples : 1e9;
}

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/import", X_OK) != 0)
      GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
    ASSERT_TRUE(x.ok());
    for (auto* pic : {&wizard, &rose}) {
      const std::string png = scratch(pic->name + ".png");
      ASSERT_EQ(ts::runProgram({kTool, "--png", png, path(*pic)}).status, 0);
      pic->image = readPng(png);
    }
  }
  void TearDown() override { finish(std::chrono::seconds(1)); }
  // Waits for the viewer to end (ending it after `limit`); its exit status.
  int finish(std::chrono::seconds limit) {
    if (viewer <= 0) return -1;
    const int status = waitExit(viewer, limit);
    viewer = -1;
    return status;
  }
  struct Pic {
    std::string name;
    pcxtest::RgbImage image;
  };
  static std::string path(const Pic& p) { return corpus::file("pcx/" + p.name + ".pcx"); }

  void start(const std::vector<std::string>& files) {
    std::vector<std::string> args = {kTool};
    args.insert(args.end(), files.begin(), files.end());
    // The X and D-Bus client libraries keep a few blocks to the end of the process; leak checking
    // of our own code happens in-process, so it is off for the viewer.
    viewer = spawn(args, {"DISPLAY=" + x.display(), "ASAN_OPTIONS=detect_leaks=0"}, -1, scratch("viewer.err"));
    ASSERT_GT(viewer, 0);
  }
  // Grabs the screen until `shown` holds or about half a minute has passed: a sanitized viewer's
  // first start on a busy machine (libraries and the GL driver loading) can take many seconds.
  template <typename Shown>
  bool grabUntil(Shown shown) {
    for (int attempt = 0; attempt < 150; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      int status = 0;
      if (waitpid(viewer, &status, WNOHANG) == viewer) {
        viewer = -1;
        std::ifstream err(scratch("viewer.err"));
        ADD_FAILURE() << "the viewer ended early, status " << status << ": " << err.rdbuf();
        return false;
      }
      ts::runProgram({"/usr/bin/import", "-display", x.display(), "-window", "root", scratch("screen.png")});
      screen = readPng(scratch("screen.png"));
      box = nonBlack(screen);
      if (box.w() > 0 && shown()) return true;
    }
    return false;
  }
  std::string viewerErrors() {
    std::ifstream err(scratch("viewer.err"));
    std::stringstream text;
    text << err.rdbuf();
    return text.str();
  }
  double wizardDistance() { return distanceTo(screen, box, wizard.image, 0, 0, 0, 320); }
  // The 256x256 rose sits centred in the 320x200 screen, its top and bottom rows cut.
  double roseDistance() { return distanceTo(screen, box, rose.image, 32, -28, 32, 288); }
  void press(const char* key) {
    ts::runProgram({"/usr/bin/xdotool", "mousemove", "512", "384", "key", key}, {"DISPLAY=" + x.display()});
  }

  PrivateXServer x;
  Pic wizard{"wizard320x200", {}};
  Pic rose{"rose256x256", {}};
  pid_t viewer = -1;
  pcxtest::RgbImage screen;
  Box box;
};

TEST_F(ViewerWindow, ShowsThePictureScaledTo4By3) {
  start({path(wizard)});
  ASSERT_TRUE(grabUntil([&] { return box.w() >= 600; }))
      << "no picture on the screen: " << screen.width << "x" << screen.height << ", lit " << box.w() << "x" << box.h()
      << " on " << x.display() << "; the viewer said: " << viewerErrors();
  // 640x480 on a 1024x768 screen: twice 320x240, the 4:3 shape of the 320x200 picture.
  EXPECT_EQ(box.w(), 640);
  EXPECT_EQ(box.h(), 480);
  EXPECT_LT(wizardDistance(), 8.0);
  kill(viewer, SIGTERM);  // a stop request: the viewer closes its window and ends
  EXPECT_EQ(finish(std::chrono::seconds(10)), 0);
}

TEST_F(ViewerWindow, KeysReachTheViewerAndCtrlQStopsIt) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  start({path(wizard), path(rose), path(wizard)});
  ASSERT_TRUE(grabUntil([&] { return wizardDistance() < 8.0; }))
      << "lit " << box.w() << "x" << box.h() << " at " << box.x0 << "," << box.y0 << ", distance " << wizardDistance();
  press("space");
  EXPECT_TRUE(grabUntil([&] { return roseDistance() < 8.0; })) << "the key did not bring the next picture";
  press("ctrl+q");
  EXPECT_EQ(finish(std::chrono::seconds(10)), 0) << "Ctrl+Q did not stop the viewer";
}

}  // namespace
