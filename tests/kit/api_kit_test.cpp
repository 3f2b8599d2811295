// The kit's API: results, play handles and their failures, close at any point, settings.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "host/clock.h"
#include "host/pc/console.h"
#include "kit/kit.h"
#include "kit/kit_settings.h"
#include "kit/runtime/config.h"
#include "kit/runtime/runtime.h"
#include "support/kit/scripted_source.h"

namespace {

// Every test here starts closed, on a virtual clock and with no sound device, so results depend
// neither on real time nor on the machine.
class KitApi : public ::testing::Test {
 protected:
  void SetUp() override {
    host::installClock(host::makeVirtualClock());
    kit::setKitDefaults({kit::DeviceChoice::None, 44100, true});
  }
  // Runs after a failed ASSERT too, so a test that returns early does not leave the kit started
  // for the next one. A test that has closed already loses nothing, since a second close also
  // succeeds.
  void TearDown() override { mixClose(); }
  // Gives the kit a module without a file. It takes a started kit but not an initialised one, and
  // yields null before start-up.
  static MixModule* scripted() { return kit::adoptModule(kit::scriptedFactory(kit::Script{})); }
};

void noSync(void*, std::uint32_t, std::uint32_t, std::uint32_t) {}

// The steps build on one another: the handles taken in the first loop stay taken until a stop or
// the freeing of their module, so the order of the calls matters.
TEST_F(KitApi, PlayHandlesAndTheirFailures) {
  EXPECT_EQ(scripted(), nullptr) << "no modules before start-up";
  ASSERT_EQ(mixStartup(), 1);
  MixModule* module = scripted();
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(mixPlayModule(module, 1), 0) << "no playing before initialise";
  ASSERT_EQ(mixDetect(), 1);
  ASSERT_EQ(mixInit(), 1);

  EXPECT_EQ(mixPlayModule(nullptr, 1), 0);
  int unknown = 0;
  // A pointer that is not null but was never handed out by the kit. Only an int lies behind it, so
  // it has to be refused by its address, without reading a module there.
  EXPECT_EQ(mixPlayModule(reinterpret_cast<MixModule*>(&unknown), 1), 0);

  std::vector<int> handles;
  // One module may be played many times at once. Handles count up from 1, which leaves 0 to mean
  // failure.
  for (int i = 0; i < kit::kMaxPlays; ++i) handles.push_back(mixPlayModule(module, 1));
  for (int i = 0; i < kit::kMaxPlays; ++i) EXPECT_EQ(handles[static_cast<std::size_t>(i)], i + 1);
  EXPECT_EQ(mixPlayModule(module, 1), 0) << "all sixteen handles taken";

  // 0 is the failure value itself and 17 is one past the last of the sixteen handles.
  for (int bad : {0, -1, 17, 1000}) {
    EXPECT_EQ(mixSetSyncCallback(bad, noSync, nullptr), 0) << bad;
    EXPECT_EQ(mixSetSongPosition(bad, 0), 0) << bad;
    EXPECT_EQ(mixStopModule(bad), 0) << bad;
  }
  // Handle 3 is playing, so it is the negative position that is refused here.
  EXPECT_EQ(mixSetSongPosition(3, -1), 0);
  EXPECT_EQ(mixSetSyncCallback(3, noSync, nullptr), 1);
  // A null callback is accepted on a live handle, while the same call on a bad handle returns 0.
  EXPECT_EQ(mixSetSyncCallback(3, nullptr, nullptr), 1);
  EXPECT_EQ(mixSetSongPosition(3, 2), 1);

  EXPECT_EQ(mixStopModule(5), 1);
  EXPECT_EQ(mixStopModule(5), 0) << "already stopped";
  EXPECT_EQ(mixSetSyncCallback(5, noSync, nullptr), 0);
  // All the other handles are still taken, so 5 is the only one that can come back.
  EXPECT_EQ(mixPlayModule(module, 0), 5) << "a freed handle is given out again";

  // Freeing the module ends its plays; the module and its handles are gone.
  MixModule* other = scripted();
  // The sixteen handles are shared between modules: this one was adopted without trouble but finds
  // none free.
  const int otherHandle = mixPlayModule(other, 1);
  EXPECT_EQ(otherHandle, 0) << "still all taken";
  EXPECT_EQ(mixFreeModule(module), 1);
  EXPECT_EQ(mixFreeModule(module), 0);
  EXPECT_EQ(mixStopModule(1), 0);
  EXPECT_EQ(mixPlayModule(module, 1), 0);
  // Freeing the first module released all its handles, the reissued 5 included, so numbering
  // starts at 1 again.
  EXPECT_EQ(mixPlayModule(other, 1), 1);
  EXPECT_EQ(mixFreeModule(nullptr), 0);

  EXPECT_EQ(mixRemoveTimerCallbacks(), 0) << "none were set";
  EXPECT_EQ(mixSetTimerCallbacks(0, 0, [](void*) {}, nullptr, nullptr, nullptr), 0) << "rate 0";
  EXPECT_EQ(mixSetTimerCallbacks(kit::kMaxTimerRate + 1, 0, [](void*) {}, nullptr, nullptr, nullptr), 0) << "faster than 1 kHz";
  // The rate is in thousandths of a hertz: 64000 asks for 64 calls a second. The two refused calls
  // before it set nothing that this one has to replace.
  EXPECT_EQ(mixSetTimerCallbacks(64000, 0, [](void*) {}, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(mixRemoveTimerCallbacks(), 1);
}

TEST_F(KitApi, CloseIsSafeAtEveryPoint) {
  // Each sequence ends in close, twice; the kit then starts afresh.
  const std::vector<std::vector<int (*)()>> sequences = {
      {},
      {mixInit},                          // initialise before start-up fails
      {mixStartup},
      {mixStartup, mixDetect},
      {mixStartup, mixInit, mixInit},     // the second initialise fails
      {mixStartup, mixDetect, mixInit},
  };
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    // The steps' results are ignored because some are meant to fail; what counts is that close
    // copes with the state they leave.
    for (auto step : sequences[i]) step();
    EXPECT_EQ(mixClose(), 1) << i;
    EXPECT_EQ(mixClose(), 1) << i;
    EXPECT_FALSE(kit::kitStatus().started) << i;
  }
  EXPECT_EQ(mixInit(), 0);
  ASSERT_EQ(mixStartup(), 1);
  // Initialise works straight after start-up here, so the detect step is optional.
  ASSERT_EQ(mixInit(), 1);
  EXPECT_EQ(mixInit(), 0);
  const int handle = mixPlayModule(scripted(), 1);
  EXPECT_EQ(handle, 1);
  // Lets a second pass with the play running, so that close meets a kit in use and not an idle
  // one.
  host::advanceTo(host::kSecond);
  EXPECT_EQ(mixClose(), 1);
  EXPECT_EQ(mixStopModule(handle), 0);
  host::advanceTo(2 * host::kSecond);  // nothing listens to the clock any more
  EXPECT_EQ(mixSetAmplification(100), 0);
}

TEST_F(KitApi, StartupResetsTheSettingsToTheDefaults) {
  // Replaces the fixture's defaults before start-up, which is when they are taken over. The last
  // field is stereo: false gives the one channel expected below.
  kit::setKitDefaults({kit::DeviceChoice::None, 22050, false});
  ASSERT_EQ(mixStartup(), 1);
  ASSERT_EQ(mixInit(), 1);
  EXPECT_EQ(kit::kitStatus().format.rate, 22050);
  EXPECT_EQ(kit::kitStatus().format.channels, 1);
  EXPECT_EQ(kit::kitStatus().device, "sink");
  EXPECT_EQ(mixStartup(), 0) << "not while initialised";
  mixClose();
  // Standard input is not a terminal here: the menu is skipped.
  ASSERT_EQ(mixStartup(), 1);
  EXPECT_EQ(mixConfigMenu(), 0);
}

// A value that is not taken is said once on standard error, with the value used instead: the
// program's own choice (its option) when it gave one, else the default.
TEST(KitConfig, EnvironmentGivesTheDefaultsAndSaysOnceWhatItIgnores) {
  struct Case {
    const char* sound;
    const char* rate;
    // The program's own options. They win over the environment silently when its values are good,
    // and each stands alone: with only a rate given, the device still falls back to auto.
    kit::SoundChoices given;
    kit::DeviceChoice device;
    int expectedRate;
    const char* said;
  };
  const Case cases[] = {
      {nullptr, nullptr, {}, kit::DeviceChoice::Auto, 44100, ""},
      {"none", "48000", {}, kit::DeviceChoice::None, 48000, ""},
      {"sdl", "22050", {}, kit::DeviceChoice::Sdl, 22050, ""},
      {"sdl", "22050", {kit::DeviceChoice::None, 32000}, kit::DeviceChoice::None, 32000, ""},
      {"loud", "44k", {}, kit::DeviceChoice::Auto, 44100,
       "MIXER: MIXER_SOUND=loud is not auto, sdl or none; using auto\n"
       "MIXER: MIXER_RATE=44k is not a rate of 8000 to 192000 Hz; using 44100\n"},
      {"auto", "100", {}, kit::DeviceChoice::Auto, 44100, "MIXER: MIXER_RATE=100 is not a rate of 8000 to 192000 Hz; using 44100\n"},
      {"", "999999", {}, kit::DeviceChoice::Auto, 44100, "MIXER: MIXER_RATE=999999 is not a rate of 8000 to 192000 Hz; using 44100\n"},
      {"", "7", {std::nullopt, 22050}, kit::DeviceChoice::Auto, 22050,
       "MIXER: MIXER_RATE=7 is not a rate of 8000 to 192000 Hz; using 22050\n"},
      {"quiet", "48k", {kit::DeviceChoice::None, 48000}, kit::DeviceChoice::None, 48000,
       "MIXER: MIXER_SOUND=quiet is not auto, sdl or none; using none\n"
       "MIXER: MIXER_RATE=48k is not a rate of 8000 to 192000 Hz; using 48000\n"},
  };
  for (const Case& c : cases) {
    if (c.sound) setenv("MIXER_SOUND", c.sound, 1); else unsetenv("MIXER_SOUND");
    if (c.rate) setenv("MIXER_RATE", c.rate, 1); else unsetenv("MIXER_RATE");
    // The second pass keeps the same environment and must give the same settings without a
    // message. Each bad value appears in one case only; a new case that repeats one may find its
    // message already said.
    for (const bool again : {false, true}) {
      testing::internal::CaptureStderr();
      const kit::SoundSettings d = kit::defaultsFromEnvironment(c.given);
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(d.device, c.device) << (c.sound ? c.sound : "(unset)");
      EXPECT_EQ(d.rate, c.expectedRate) << (c.rate ? c.rate : "(unset)");
      EXPECT_EQ(said, again ? "" : c.said) << (again ? "said again" : "said");
    }
  }
  // The environment belongs to the whole process, so later tests would otherwise see the last
  // case's values.
  unsetenv("MIXER_SOUND");
  unsetenv("MIXER_RATE");
}

TEST(KitConfig, MenuPicksCardQualityAndMode) {
  struct Case {
    // One line each for card, quality and mode: "2, 3, 1" picks no sound, 48000 Hz and mono. The
    // last case has two lines only, so its third question meets the end of input.
    const char* answers;
    int startRate;
    kit::DeviceChoice device;
    int rate;
    bool stereo;
  };
  const Case cases[] = {
      {"2\n3\n1\n", 44100, kit::DeviceChoice::None, 48000, false},
      {"1\n1\n2\n", 44100, kit::DeviceChoice::Sdl, 22050, true},
      {"\n\n\n", 44100, kit::DeviceChoice::Sdl, 44100, true},  // the current choices stay
      {"\n\n\n", 32000, kit::DeviceChoice::Sdl, 32000, true},  // also a rate off the list
      {"9\nx\n", 44100, kit::DeviceChoice::Sdl, 44100, true},   // bad answers and end of input
  };
  std::string shown;
  host::setConsoleCapture(&shown);
  for (const Case& c : cases) {
    // fmemopen wants a writable buffer, hence the copy, which has to outlive the stream reading
    // from it.
    std::string text = c.answers;
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    kit::SoundSettings settings;
    settings.rate = c.startRate;
    kit::runConfigMenu(settings, in);
    std::fclose(in);
    EXPECT_EQ(settings.device, c.device) << c.answers;
    EXPECT_EQ(settings.rate, c.rate) << c.answers;
    EXPECT_EQ(settings.stereo, c.stereo) << c.answers;
  }
  // The capture points at a local string, so it is taken off before that string goes away.
  host::setConsoleCapture(nullptr);
  EXPECT_NE(shown.find("Sound card:"), std::string::npos);
}

}  // namespace
