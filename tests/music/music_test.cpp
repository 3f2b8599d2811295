// The music layer over a kit that fails on cue (fake_kit.cpp stands in for the kit's C API).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/startup.h"
#include "host/pc/console.h"
#include "music/fake_kit.h"
#include "music/music.h"

namespace {

const std::string kBanner = "\n\r\xFE Initializing MIXER sound kit -> ";

class MusicLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_kit::reset();
    host::setConsoleCapture(&console);
    host::setRawConsole(true);
    TickCounter = 0;
    MusicSync.value = MusicSync.position = MusicSync.row = 0;
  }
  void TearDown() override {
    shutdownSound(666);  // every flag back to 0 for the next test
    host::setConsoleCapture(nullptr);
    host::setRawConsole(false);
  }
  static void start() {
    startSound();
    startMusic("data\\zemba.xm", onMusicSync);
    fake_kit::calls.clear();
  }
  std::string console;
};

TEST_F(MusicLayer, StartSoundBringsTheKitUpWithTheTickAndTheMenuWhenDetectionFails) {
  for (const char* failing : {"", "detect", "menu", "timer"}) {
    SCOPED_TRACE(std::string("failing: ") + failing);
    fake_kit::reset();
    console.clear();
    fake_kit::failing = failing;
    startSound();
    const std::string menu = std::string(failing) == "detect" ? "menu " : "";
    EXPECT_EQ(fake_kit::calls, "startup detect " + menu + "init timer(64000,0) ");
    EXPECT_EQ(console, kBanner + "oo");
    ASSERT_NE(fake_kit::timer, nullptr);
    for (int i = 0; i < 3; ++i) fake_kit::timer(fake_kit::timerUser);
    EXPECT_EQ(TickCounter.load(), 3u);
    // No music yet: level 2 has nothing to give back, 666 the timer and the kit.
    fake_kit::calls.clear();
    shutdownSound(2);
    EXPECT_EQ(fake_kit::calls, "");
    shutdownSound(666);
    EXPECT_EQ(fake_kit::calls, "untimer close ");
    TickCounter = 0;
  }
}

TEST_F(MusicLayer, StartMusicPlaysTheModuleLoopedAndReplacesEarlierMusic) {
  startSound();
  fake_kit::calls.clear();
  fake_kit::failing = "amp";  // its result is ignored
  startMusic("data\\zemba.xm", onMusicSync);
  EXPECT_EQ(fake_kit::calls, "load(data\\zemba.xm) play(module,1) sync(3) amp(100) ");
  EXPECT_EQ(MusicModule, fake_kit::module());
  EXPECT_EQ(MusicPlayHandle, fake_kit::kPlayHandle);
  fake_kit::calls.clear();
  startMusic("data\\other.xm", onMusicSync);
  EXPECT_EQ(fake_kit::calls, "unsync(3) stop(3) free(module) load(data\\other.xm) play(module,1) sync(3) amp(100) ");
}

// The kit's sync events, with the pointer the layer gave the kit, reach the handler handed to
// startMusic; each event replaces the last.
TEST_F(MusicLayer, SyncEventsReachMusicSync) {
  start();
  ASSERT_NE(fake_kit::syncCallback, nullptr);
  fake_kit::syncCallback(fake_kit::syncUser, 13, 9, 42);
  EXPECT_EQ(MusicSync.value.load(), 13u);
  EXPECT_EQ(MusicSync.position.load(), 9u);
  EXPECT_EQ(MusicSync.row.load(), 42u);
  fake_kit::syncCallback(fake_kit::syncUser, 0, 10, 0);  // W00
  EXPECT_EQ(MusicSync.value.load(), 0u);
  EXPECT_EQ(MusicSync.position.load(), 10u);
  EXPECT_EQ(MusicSync.row.load(), 0u);
}

// Each stage runs once the level reaches its threshold and only while its resource is taken; a
// stage whose call fails still counts its resource as given back.
TEST_F(MusicLayer, ShutdownGivesBackWhatTheLevelReachesInItsOrder) {
  struct Case {
    int level;
    const char* failing;
    const char* calls;
  };
  const Case cases[] = {
      {-1, "", ""},
      {0, "", ""},
      {1, "", "unsync(3) stop(3) "},
      {2, "", "unsync(3) stop(3) free(module) "},
      {3, "", "unsync(3) stop(3) free(module) "},
      {4, "", "unsync(3) stop(3) free(module) untimer "},
      {5, "", "unsync(3) stop(3) free(module) untimer close "},
      {666, "", "unsync(3) stop(3) free(module) untimer close "},
      {666, "stop", "unsync(3) stop(3) free(module) untimer close "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + ", failing: " + c.failing);
    start();
    fake_kit::failing = c.failing;
    shutdownSound(c.level);
    EXPECT_EQ(fake_kit::calls, c.calls);
    fake_kit::calls.clear();
    shutdownSound(c.level);
    EXPECT_EQ(fake_kit::calls, "") << "a resource is given back once";
    shutdownSound(666);
    fake_kit::reset();
  }
}

// Each fatal result of the kit ends the show through its fatal exit: the closing lines, the
// message's first character as the status and its second as the number, and the staged shutdown
// giving back exactly what had been taken (the kit's calls appear in brackets where they happen).
TEST(MusicFailures, EachFatalResultEndsTheShowWithItsMessageAndStatus) {
  struct Case {
    const char* failing;
    bool inMusic;  // fails in startMusic, after a good start-up
    int status;
    std::string transcript;  // from the sound kit's banner on
  };
  const std::string closing = "\n\rDeallocating memory...Success\n\rClosing MIXER...";
  const std::string started = kBanner + "[startup]o[detect][init][timer(64000,0)]o";
  const Case cases[] = {
      {"startup", false, 83,
       kBanner + "[startup]" + closing +
           "Success\n\n\rProcess killed #111 [Something's really fishy with your config, mista!]\n\r"},
      {"init", false, 77,
       kBanner + "[startup]o[detect][init]" + closing + "[close]Success\n\n\rProcess killed #73 [MIXER init failed]\n\r"},
      {"load", true, 77,
       started + "[load(data\\zemba.xm)]" + closing +
           "[untimer][close]Success\n\n\rProcess killed #73 [MIXER load failed]\n\r"},
      {"play", true, 77,
       started + "[load(data\\zemba.xm)][play(module,1)]" + closing +
           "[free(module)][untimer][close]Success\n\n\rProcess killed #73 [MIXER play failed]\n\r"},
      {"sync", true, 77,
       started + "[load(data\\zemba.xm)][play(module,1)][sync(3)]" + closing +
           "[stop(3)][free(module)][untimer][close]Success\n\n\rProcess killed #73 [MIXER sync shit failed]\n\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    auto show = [&c] {
      dup2(2, 1);  // the console joins the kit's log on stderr, where the test reads it
      host::setRawConsole(true);
      fake_kit::failing = c.failing;
      fake_kit::echo = true;
      initSystem();
      if (c.inMusic) startMusic("data\\zemba.xm", onMusicSync);
      std::exit(0);
    };
    EXPECT_EXIT(show(), ::testing::ExitedWithCode(c.status), ::testing::EndsWith(c.transcript));
  }
}

}  // namespace
