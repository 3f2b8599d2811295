// The program as a user meets it in a window (a real X server, keys through xdotool): started in
// a folder without data/, it finds the build's; the window fits the desktop and is named after
// the show; F12 saves screenshots there under fresh names; Esc and Ctrl+Q stop the show;
// fullscreen fills the screen without a window manager too; the pointer hides when it rests and
// in fullscreen.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "show_run.h"
#include "support/heard_sound.h"
#include "support/sanitizers.h"
#include "support/temp_dir.h"
#include "support/wav_samples.h"
#include "support/x_server.h"
#ifdef DEMO_HAVE_XFIXES
#include "support/x_pointer.h"
#endif

namespace ts = testing_support;
namespace fs = std::filesystem;

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<fs::path> screenshots(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("screenshot-", 0) == 0) found.push_back(e.path());
  return found;
}

// How many screenshots the program said it saved.
std::size_t named(const std::string& err) {
  std::size_t count = 0;
  for (std::size_t at = err.find("screenshot: screenshot-"); at != std::string::npos;
       at = err.find("screenshot: screenshot-", at + 1))
    ++count;
  return count;
}

template <typename Done>
bool waitFor(Done done, std::chrono::seconds limit = std::chrono::seconds(40)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

class PlayerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    if (kSanitizedBuild) GTEST_SKIP() << "run in the plain build";
    ASSERT_TRUE(x_.ok());
    ASSERT_TRUE(work_.ok());
  }
  void TearDown() override {
    if (demo_ > 0) ts::waitExit(demo_, std::chrono::seconds(1));
  }
  // Starts the show from the skip word in the work folder.
  void start(const std::vector<std::string>& options) {
    const ts::InDirectory inside(work_.path());
    const int out = open((work_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::vector<std::string> argv = {ts::kBuildDir + "/afterglow", "--raw-console"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("fastlane");
    demo_ = ts::spawn(argv, {"DISPLAY=" + x_.display(), "SDL_AUDIODRIVER=dummy"}, out, work_ / "err");
    close(out);
    ASSERT_GT(demo_, 0);
  }
  std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ts::runProgram(argv, {"DISPLAY=" + x_.display()}).out;
  }
  std::string window() {
    std::string id;
    waitFor([&] { return !(id = xdotool({"search", "--name", "Afterglow"})).empty(); });
    return id.substr(0, id.find('\n'));
  }
  void press(const std::string& key) { xdotool({"mousemove", "512", "384", "key", key}); }
  std::string err() { return readText(work_ / "err"); }
  // Waits until the window has this size (it may take a moment to be mapped and sized). While
  // the program opens its window SDL may make it again under another id (to draw it with OpenGL):
  // `id` then follows the window of the name.
  bool sized(std::string& id, int w, int h) {
    const std::string want = "WIDTH=" + std::to_string(w) + "\nHEIGHT=" + std::to_string(h) + "\n";
    std::string geometry;
    const bool ok = waitFor(
        [&] {
          geometry = xdotool({"getwindowgeometry", "--shell", id});
          if (geometry.empty()) id = window();
          return geometry.find(want) != std::string::npos;
        },
        std::chrono::seconds(10));
    if (!ok) ADD_FAILURE() << "window geometry: " << geometry;
    return ok;
  }
  // Presses `key` until the program names a new screenshot (a press before the first picture is
  // shown saves nothing); that name, or "".
  std::string screenshot(const std::string& key) {
    const std::size_t before = named(err());
    for (int attempt = 0; attempt < 5; ++attempt) {
      press(key);
      if (waitFor([&] { return named(err()) > before; }, std::chrono::seconds(2))) {
        const std::string said = err();
        const std::size_t at = said.rfind("screenshot: ") + 12;
        return said.substr(at, said.find('\n', at) - at);
      }
    }
    return "";
  }
  void stop() {
    press("Escape");
    EXPECT_EQ(ts::waitExit(demo_, std::chrono::seconds(20)), 85) << err();
    demo_ = -1;
  }

  ts::PrivateXServer x_;
  ts::TempDir work_{"player"};
  pid_t demo_ = -1;
};

class StopKey : public PlayerWindow, public ::testing::WithParamInterface<const char*> {};

// --scale 16 is larger than the 1024x768 desktop: 3 x 320x240 is what fits.
TEST_P(StopKey, EndsTheShowAsAUserBreak) {
  start({"--scale", "16"});
  std::string id = window();
  ASSERT_FALSE(id.empty()) << "no window named Afterglow; the program said: " << err();
  EXPECT_TRUE(sized(id, 960, 720));
  press(GetParam());
  EXPECT_EQ(ts::waitExit(demo_, std::chrono::seconds(20)), 85) << err();
  demo_ = -1;
  EXPECT_NE(readText(work_ / "out").find("[User break]"), std::string::npos);
  EXPECT_EQ(err().find("cannot open"), std::string::npos) << err();
}

INSTANTIATE_TEST_SUITE_P(Keys, StopKey, ::testing::Values("Escape", "ctrl+q"));

// F12, Print Screen, and F12 again after a resize: each a file of its own in the current folder,
// the picture as shown (4:3 at the window's size), its name on stderr.
TEST_F(PlayerWindow, ScreenshotsAreThePictureAsShownUnderNamesOfTheirOwn) {
  start({"--scale", "3"});
  std::string id = window();
  ASSERT_FALSE(id.empty()) << err();
  ASSERT_TRUE(sized(id, 960, 720));
  struct Shot {
    const char* key;
    unsigned width, height;
  };
  const Shot shots[] = {{"F12", 960, 720}, {"Print", 960, 720}, {"F12", 666, 500}};
  std::set<std::string> names;
  for (const Shot& shot : shots) {
    const bool resized = &shot == &shots[2];
    if (resized) {
      xdotool({"windowsize", id, "800", "500"});
      ASSERT_TRUE(sized(id, 800, 500));
    }
    // The window draws the picture at its new size at its next present: until then a screenshot
    // is the picture still shown, at the old size.
    unsigned width = 0, height = 0;
    for (int attempt = 0; attempt < (resized ? 10 : 1) && (width != shot.width || height != shot.height); ++attempt) {
      const std::string name = screenshot(shot.key);
      ASSERT_FALSE(name.empty()) << shot.key << " saved nothing; the program said: " << err();
      EXPECT_TRUE(names.insert(name).second) << name << " twice";
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_file(&image, (work_.path() / name).c_str())) << name;
      width = image.width;
      height = image.height;
      png_image_free(&image);
    }
    EXPECT_EQ(width, shot.width) << shot.key;
    EXPECT_EQ(height, shot.height) << shot.key;
  }
  EXPECT_EQ(screenshots(work_.path()).size(), names.size()) << "files besides the screenshots named";
  stop();
}

// The test's X server runs no window manager, which desktop fullscreen is a request to: F11 must
// still make the window the whole screen with the picture drawn to that size, and F11 again put
// it back as it was, drawn to its own size again (screenshots are the picture as drawn).
TEST_F(PlayerWindow, FullscreenWithoutAWindowManagerFillsTheScreenAndComesBack) {
  start({"--scale", "3"});
  std::string id = window();
  ASSERT_FALSE(id.empty()) << err();
  ASSERT_TRUE(sized(id, 960, 720));
  const std::string windowed = xdotool({"getwindowgeometry", "--shell", id});
  const std::string first = screenshot("F12");  // a picture is shown before the switch
  ASSERT_FALSE(first.empty()) << err();
  auto shotSize = [&](const std::string& name) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (work_.path() / name).c_str())) return std::string("unreadable");
    const std::string size = std::to_string(image.width) + "x" + std::to_string(image.height);
    png_image_free(&image);
    return size;
  };
  press("F11");
  ASSERT_TRUE(sized(id, 1024, 768));
  const std::string full = xdotool({"getwindowgeometry", "--shell", id});
  EXPECT_NE(full.find("X=0\nY=0\n"), std::string::npos) << full;
  EXPECT_EQ(shotSize(screenshot("F12")), "1024x768");
  press("F11");
  ASSERT_TRUE(sized(id, 960, 720));
  EXPECT_EQ(xdotool({"getwindowgeometry", "--shell", id}), windowed);
  EXPECT_EQ(shotSize(screenshot("F12")), "960x720");
  stop();
}

// The PC's Pause key: the show and its music stand until Pause again and go on from where they
// stood. Held to what the sound device played (SDL's disk driver, and its log), not to the wall
// clock, which a busy machine stretches: the sound is the recorded show's, sample for sample, with
// only silence between (the pause, and what a late mix leaves); every pull the device made while
// paused read one show time; and the phases after the pause come as long after the greetings as
// in the recording, where the pause in the show time would have put them as much later.
TEST_F(PlayerWindow, PauseHoldsTheShowAndItsMusicUntilPressedAgain) {
  ts::writeShortShow(work_.path());
  constexpr double kPause = 2.0;
  constexpr int kRate = 44100;
  const auto recorded = ts::runProgram({ts::kBuildDir + "/afterglow", "--headless", "--dir", work_.str(), "--rate",
                                        "44100", "--record", work_ / "whole", "fastlane"},
                                       {"DEMO_PHASE_LOG=" + (work_ / "whole.log")});
  ASSERT_EQ(recorded.status, 75) << recorded.err;
  fs::remove(work_ / "whole.y4m");
  const std::vector<std::int16_t> whole = ts::wavSamples(work_ / "whole.wav");
  const auto plain = ts::phasesIn(work_ / "whole.log");
  const std::string log = work_ / "paused.log", pullLog = work_ / "pulls.log";
  demo_ = ts::spawn({ts::kBuildDir + "/afterglow", "--raw-console", "--dir", work_.str(), "--rate", "44100", "fastlane"},
                    {"DISPLAY=" + x_.display(), "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (work_ / "heard.raw"),
                     "DEMO_PHASE_LOG=" + log, "DEMO_PULL_LOG=" + pullLog},
                    -1, work_ / "err");
  ASSERT_GT(demo_, 0);
  ASSERT_FALSE(window().empty()) << err();
  // In the middle of the greetings, started by a sync, so the sound is well under way.
  ASSERT_TRUE(waitFor([&] { return ts::phasesIn(log).count("greetings") > 0; }, std::chrono::seconds(20))) << err();
  press("Pause");
  std::this_thread::sleep_for(std::chrono::duration<double>(kPause));
  press("Pause");
  EXPECT_EQ(ts::waitExit(demo_, std::chrono::seconds(60)), 75) << err();
  demo_ = -1;
  const ts::Heard heard = ts::compareFrames(ts::rawSamples(work_ / "heard.raw"), whole, 0);
  EXPECT_EQ(heard.matched, whole.size() / 2) << "the sound differs from the recording's "
                                             << static_cast<double>(heard.matched) / kRate << " s in";
  // The pause on the device: the pulls it made paused, each a buffer of silence (as long as the
  // fullest pull), all at the show time the pause began.
  const std::vector<ts::Pull> pulls = ts::pullsIn(pullLog);
  long long buffer = 0;
  for (const ts::Pull& p : pulls) buffer = std::max(buffer, p.frames);
  const auto paused = std::find_if(pulls.begin(), pulls.end(), [](const ts::Pull& p) { return p.kind == "paused"; });
  ASSERT_TRUE(paused != pulls.end()) << "the device never played the pause";
  const auto after = std::find_if(paused, pulls.end(), [](const ts::Pull& p) { return p.kind != "paused"; });
  const double held = static_cast<double>((after - paused) * buffer) / kRate;
  EXPECT_GT(held, kPause / 2) << "the pause did not hold the sound";
  for (auto p = paused; p != after; ++p)
    ASSERT_EQ(p->time, paused->time) << "the show time went on in the pause, " << p - paused << " pulls in";
  EXPECT_EQ(std::find_if(after, pulls.end(), [](const ts::Pull& p) { return p.kind == "paused"; }), pulls.end())
      << "paused twice";
  const auto at = ts::phasesIn(log);
  ASSERT_TRUE(at.count("greetings") && at.count("text-mode") && plain.count("greetings") && plain.count("text-mode"))
      << err();
  for (const char* name : {"end-picture", "text-mode"})
    EXPECT_NEAR(at.at(name) - at.at("greetings"), plain.at(name) - plain.at("greetings"), held / 2)
        << name << " at another show time than without the pause";
}

// Every stop ends a pause at once: the keys in the window and the signals a terminal sends, each
// after Pause held the show in its greetings (the short show at half speed: without the pause its
// end picture would come within 3.84 s of them).
TEST_F(PlayerWindow, EveryStopEndsAPausedShowAsAUserBreak) {
  ts::writeShortShow(work_.path(), 6);
  const struct {
    const char* key;  // pressed in the window, or
    int signal;       // sent to the program
  } stops[] = {{"Escape", 0}, {"ctrl+q", 0}, {nullptr, SIGINT}, {nullptr, SIGTERM}, {nullptr, SIGHUP}};
  for (const auto& stop : stops) {
    SCOPED_TRACE(stop.key ? stop.key : strsignal(stop.signal));
    const std::string log = work_ / "phases.log";
    demo_ = ts::spawn({ts::kBuildDir + "/afterglow", "--raw-console", "--dir", work_.str(), "fastlane"},
                      {"DISPLAY=" + x_.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log}, -1,
                      work_ / "err");
    ASSERT_GT(demo_, 0);
    ASSERT_FALSE(window().empty()) << err();
    ASSERT_TRUE(waitFor([&] { return ts::phasesIn(log).count("greetings") > 0; }, std::chrono::seconds(20))) << err();
    const auto greetings = std::chrono::steady_clock::now();
    press("Pause");
    std::this_thread::sleep_until(greetings + std::chrono::milliseconds(4500));
    ASSERT_EQ(ts::phasesIn(log).count("end-picture"), 0u) << "the pause did not hold the show";
    if (stop.key) press(stop.key);
    else kill(demo_, stop.signal);
    EXPECT_EQ(ts::waitExit(demo_, std::chrono::seconds(2)), 85) << "-2: not ended within 2 s; " << err();
    demo_ = -1;
  }
}

#ifdef DEMO_HAVE_XFIXES
TEST_F(PlayerWindow, PointerHidesWhenItRestsAndComesBackWhenItMoves) {
  start({});
  ASSERT_FALSE(window().empty()) << err();
  auto shown = [&] { return ts::pointerShown(x_.display()); };
  xdotool({"mousemove", "500", "380"});
  EXPECT_TRUE(waitFor([&] { return shown() == true; }, std::chrono::seconds(2))) << "hidden right after a move";
  EXPECT_TRUE(waitFor([&] { return shown() == false; }, std::chrono::seconds(10))) << "still shown at rest";
  xdotool({"mousemove", "520", "390"});
  EXPECT_TRUE(waitFor([&] { return shown() == true; }, std::chrono::seconds(2))) << "a move did not bring it back";
  stop();
}

TEST_F(PlayerWindow, PointerHidesInFullscreenEvenWhileItMoves) {
  start({"--fullscreen"});
  ASSERT_FALSE(window().empty()) << err();
  int x = 100;
  // Moves every tenth of a second, well inside the time a resting pointer takes to hide, so only
  // fullscreen can hide it; a busy machine may take seconds to get the window there.
  EXPECT_TRUE(waitFor(
      [&] {
        xdotool({"mousemove", std::to_string(100 + (x += 5) % 800), "300"});
        return ts::pointerShown(x_.display()) == false;
      },
      std::chrono::seconds(10)));
  stop();
}
#endif

}  // namespace
