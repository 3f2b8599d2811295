// The program as a user meets it in a window (a real X server, keys through xdotool): started in
// a folder without data/, it finds the build's; the window fits the desktop and is named after
// the show; F12 saves screenshots there under fresh names; Esc and Ctrl+Q stop the show;
// fullscreen fills the screen without a window manager too; the pointer hides when it rests and
// in fullscreen.
#include <gtest/gtest.h>
#include <png.h>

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
#include "support/sanitizers.h"
#include "support/temp_dir.h"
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
// stood, so the phases after the pause come as long after the one it fell in as without a pause
// (counted from a phase the music started, as the sound's start-up varies from run to run), only
// later on the wall clock.
TEST_F(PlayerWindow, PauseHoldsTheShowAndItsMusicUntilPressedAgain) {
  ts::writeShortShow(work_.path());
  constexpr double kPause = 2.0;
  struct Run {
    std::map<std::string, double> at;
    double took = 0;
  };
  auto play = [&](bool pause) {
    Run run;
    const std::string log = work_ / (pause ? "paused.log" : "unpaused.log");
    const auto started = std::chrono::steady_clock::now();
    demo_ = ts::spawn({ts::kBuildDir + "/afterglow", "--raw-console", "--dir", work_.str(), "fastlane"},
                      {"DISPLAY=" + x_.display(), "SDL_AUDIODRIVER=dummy", "DEMO_PHASE_LOG=" + log}, -1,
                      work_ / "err");
    if (demo_ <= 0 || window().empty()) return run;
    if (pause) {
      // In the middle of the greetings, started by a sync, so the sound is well under way.
      waitFor([&] { return ts::phasesIn(log).count("greetings") > 0; }, std::chrono::seconds(20));
      press("Pause");
      std::this_thread::sleep_for(std::chrono::duration<double>(kPause));
      press("Pause");
    }
    const int status = ts::waitExit(demo_, std::chrono::seconds(60));
    demo_ = -1;
    run.took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, 75) << err();
    run.at = ts::phasesIn(log);
    return run;
  };
  Run plain = play(false), paused = play(true);
  ASSERT_TRUE(plain.at.count("greetings") && plain.at.count("text-mode") && paused.at.count("greetings") &&
              paused.at.count("text-mode"))
      << err();
  EXPECT_GE(paused.took - plain.took, kPause * 0.8) << "the pause did not hold the show";
  for (const char* name : {"end-picture", "text-mode"})
    EXPECT_NEAR(paused.at[name] - paused.at["greetings"], plain.at[name] - plain.at["greetings"], 0.04)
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
