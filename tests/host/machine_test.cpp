/*
 * Drives the emulated PC through its ports, display memory, key buffer and video modes, and checks
 * what its refreshes hand on. The fixture installs a virtual clock and a headless display, so time
 * moves only through waits and idle steps and the expected times are exact. Scan-out listeners
 * record the first pixel and its red level at each refresh; snapshots are checked by reading the
 * PNG files back. Machine state is global, so each fixture test starts from a fresh clock and an
 * empty key buffer. The stop request tests run in child processes because their handler ends the
 * process.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/capture/snapshots.h"
#include "host/clock.h"
#include "host/pc/machine.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using host::Nanos;

class Machine : public ::testing::Test {
 protected:
  void SetUp() override { configure({}); }
  void TearDown() override {
    // The listeners hold a pointer to this fixture, so they must be gone before it is destroyed.
    for (int id : listeners_) host::removeScanoutListener(id);
    host::setPictureTaker(nullptr);
    host::setMode(3);
  }
  // Can be called again within a test to change the options: it starts a new clock at 0, so
  // earlier waits no longer count.
  void configure(host::DisplayOptions options) {
    host::installClock(host::makeVirtualClock());
    options.presenter = host::PresenterKind::Headless;
    host::configureDisplay(options);
    host::keyBufferFlush();
  }
  struct Scan {
    Nanos time;
    std::uint8_t firstPixel;
    std::uint8_t firstRed;
  };
  void recordScans() {
    listeners_.push_back(host::addScanoutListener([this](Nanos t, const std::uint8_t* pixels, const std::uint8_t* dac) {
      // A palette entry takes three bytes, red first: pixel value 9 has its red at byte 27.
      scans_.push_back({t, pixels[0], dac[pixels[0] * 3]});
    }));
  }
  std::vector<Scan> scans_;
  std::vector<int> listeners_;
};

void writeEntry(std::uint8_t i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  host::portWrite(0x3C8, i);
  host::portWrite(0x3C9, r);
  host::portWrite(0x3C9, g);
  host::portWrite(0x3C9, b);
}

TEST_F(Machine, DacReadsBackWhatWasWrittenInSixBits) {
  writeEntry(7, 1, 2, 3);
  // 64 has none of its low six bits set and reads back as 0; 255 becomes 63. Entry 255 starts at
  // byte 3 * 255 = 765.
  writeEntry(255, 63, 64, 255);  // the DAC keeps the low six bits
  host::portWrite(0x3C7, 7);
  EXPECT_EQ(host::portRead(0x3C9), 1);
  EXPECT_EQ(host::portRead(0x3C9), 2);
  EXPECT_EQ(host::portRead(0x3C9), 3);
  const std::uint8_t* dac = host::dacEntries();
  EXPECT_EQ(dac[765], 63);
  EXPECT_EQ(dac[766], 0);
  EXPECT_EQ(dac[767], 63);
}

TEST_F(Machine, DacIndexAdvancesAfterTheThirdComponent) {
  // The index is set once; nine component writes then fill three entries, stepping from 255 round
  // to 0. Entry 254 starts at byte 762.
  host::portWrite(0x3C8, 254);
  for (std::uint8_t v : {10, 11, 12, 20, 21, 22, 30, 31, 32}) host::portWrite(0x3C9, v);  // 254, 255, then 0
  const std::uint8_t* dac = host::dacEntries();
  EXPECT_EQ(std::vector<std::uint8_t>(dac + 762, dac + 768), (std::vector<std::uint8_t>{10, 11, 12, 20, 21, 22}));
  EXPECT_EQ(std::vector<std::uint8_t>(dac, dac + 3), (std::vector<std::uint8_t>{30, 31, 32}));
  host::portWrite(0x3C7, 255);  // reading runs on its own index
  std::vector<std::uint8_t> read;
  for (int i = 0; i < 6; ++i) read.push_back(host::portRead(0x3C9));
  EXPECT_EQ(read, (std::vector<std::uint8_t>{20, 21, 22, 30, 31, 32}));
}

TEST_F(Machine, KeyBufferKeepsOrderAndHoldsFifteenKeys) {
  for (int i = 1; i <= host::kKeyBufferSize; ++i)
    EXPECT_TRUE(host::keyBufferPush({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>('a' + i)}));
  EXPECT_FALSE(host::keyBufferPush({99, 'z'}));  // full: dropped
  host::KeyPress key;
  for (int i = 1; i <= host::kKeyBufferSize; ++i) {
    // Peeking must leave the key in place: if it took the key, the read after it would return the
    // next one.
    ASSERT_TRUE(host::keyBufferPeek(key));
    ASSERT_TRUE(host::keyBufferRead(key));
    EXPECT_EQ(key.scan, i);
    EXPECT_EQ(key.character, 'a' + i);
  }
  EXPECT_FALSE(host::keyBufferPeek(key));
  EXPECT_FALSE(host::keyBufferRead(key));
  // Around the ring's end and back: order still holds.
  for (int round = 0; round < 3; ++round) {
    // Thirty keys pass through a buffer of fifteen in three rounds, so the positions must wrap.
    for (std::uint8_t s : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) host::keyBufferPush({s, 0});
    for (std::uint8_t s : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
      ASSERT_TRUE(host::keyBufferRead(key));
      EXPECT_EQ(key.scan, s);
    }
  }
  host::keyBufferPush({1, 0});
  host::keyBufferFlush();
  EXPECT_FALSE(host::keyBufferPeek(key));
}

TEST_F(Machine, RefreshWaitsGoToTheNextRefreshAndScanOut) {
  recordScans();
  host::setMode(0x13);
  for (int n = 1; n <= 140; ++n) {
    host::displayMemory()[0] = static_cast<std::uint8_t>(n);
    host::waitForRefresh();
    // Refresh n falls at n/70 s, rounded up to a whole nanosecond: the first at 14,285,715 ns.
    // Each time is worked out from n, since adding the rounded period 140 times would end 100 ns
    // past the exact 2 s.
    const Nanos expected = (static_cast<Nanos>(n) * host::kSecond + 69) / 70;
    ASSERT_EQ(host::now(), expected) << n;
  }
  ASSERT_EQ(scans_.size(), 140u);
  EXPECT_EQ(scans_[0].firstPixel, 1);
  EXPECT_EQ(scans_[139].time, 2 * host::kSecond);
}

TEST_F(Machine, IdleStepsAMillisecondAndStopsAtEachRefresh) {
  recordScans();
  host::setMode(0x13);
  const Nanos refresh = (host::kSecond + 69) / 70;
  int steps = 0;
  while (host::now() < refresh) {
    const Nanos before = host::now();
    host::idle();
    EXPECT_LE(host::now() - before, host::kSecond / 1000);
    ++steps;
  }
  EXPECT_EQ(host::now(), refresh);  // never past it
  // Fourteen full milliseconds, then a last step of about 0.29 ms cut short at the refresh.
  EXPECT_EQ(steps, 15);
  // One scan-out at 0 (due at the start) and one at the refresh, none between.
  ASSERT_EQ(scans_.size(), 2u);
  EXPECT_EQ(scans_[0].time, 0);
  EXPECT_EQ(scans_[1].time, refresh);
}

TEST_F(Machine, ARestartedClockRestartsTheRefreshes) {
  for (int i = 0; i < 10; ++i) host::waitForRefresh();
  host::installClock(host::makeVirtualClock());
  host::waitForRefresh();
  // The first refresh of the new clock, not the eleventh of the old one: the refresh count must
  // start over with the clock.
  EXPECT_EQ(host::now(), (host::kSecond + 69) / 70);
}

TEST_F(Machine, RefreshRateFollowsTheOptions) {
  host::DisplayOptions options;
  options.fps = 60;
  configure(options);
  host::waitForRefresh();
  host::waitForRefresh();
  EXPECT_EQ(host::now(), (2 * host::kSecond + 59) / 60);
}

TEST_F(Machine, TextModeScansOutABlankPicture) {
  recordScans();
  host::setMode(0x13);
  writeEntry(9, 40, 0, 0);
  host::displayMemory()[0] = 9;
  host::waitForRefresh();
  host::setMode(3);
  // Refreshes go on in text mode and listeners are still called, but with pixel 0 in place of the
  // 9. The mode change itself adds no scan-out, so two waits give two records.
  host::waitForRefresh();
  ASSERT_EQ(scans_.size(), 2u);
  EXPECT_EQ(scans_[0].firstPixel, 9);
  EXPECT_EQ(scans_[0].firstRed, 40);
  EXPECT_EQ(scans_[1].firstPixel, 0);
}

TEST_F(Machine, ModeSetClearsDisplayMemory) {
  host::setMode(0x13);
  std::memset(host::displayMemory(), 5, host::kDisplayBytes);
  // Setting the mode that is already on must clear the memory too.
  host::setMode(0x13);
  for (int i = 0; i < host::kDisplayBytes; ++i) ASSERT_EQ(host::displayMemory()[i], 0) << i;
  EXPECT_EQ(host::currentMode(), 0x13);
}

TEST_F(Machine, ScanoutRgbExpandsSixBitComponents) {
  std::vector<std::uint8_t> pixels(host::kDisplayBytes, 0), dac(768, 0), rgb(host::kDisplayBytes * 3);
  pixels[1] = 3;
  dac[9] = 63;
  dac[10] = 32;
  dac[11] = 1;
  host::scanoutRgb(pixels.data(), dac.data(), rgb.data());
  // Pixel 1 has colour 3, whose entry is bytes 9 to 11. The results fit v * 4 + v / 16: 63 gives
  // 255, 32 gives 130 and 1 gives 4, so the brightest level reaches full white.
  EXPECT_EQ(std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6), (std::vector<std::uint8_t>{0, 0, 0, 255, 130, 4}));
}

// The page's form: every colour of a full palette as the RGB one, and opaque.
TEST_F(Machine, ScanoutRgbaIsTheRgbPictureOpaque) {
  std::vector<std::uint8_t> pixels(host::kDisplayBytes), dac(768), rgb(host::kDisplayBytes * 3);
  std::vector<std::uint8_t> rgba(host::kDisplayBytes * 4);
  // 7 shares no factor with 256, so any 256 neighbouring pixels of a row use every colour;
  // likewise 37 takes the palette through all 64 levels.
  for (int i = 0; i < host::kDisplayBytes; ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<std::uint8_t>(i * 37 % 64);
  host::scanoutRgb(pixels.data(), dac.data(), rgb.data());
  host::scanoutRgba(pixels.data(), dac.data(), rgba.data());
  for (int i = 0; i < host::kDisplayBytes; ++i) {
    ASSERT_EQ(std::vector<std::uint8_t>(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 3),
              std::vector<std::uint8_t>(rgb.begin() + 3 * i, rgb.begin() + 3 * i + 3)) << "pixel " << i;
    ASSERT_EQ(rgba[4 * i + 3], 0xFF) << "pixel " << i;
  }
}

// Returns an empty vector on failure and leaves w and h untouched, so callers set them to 0 first
// and check them or the vector before indexing. The format is set before the buffer is sized,
// because the size depends on it.
std::vector<std::uint8_t> readPng(const std::string& path, int* w, int* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
  *w = static_cast<int>(image.width);
  *h = static_cast<int>(image.height);
  return rgb;
}

TEST_F(Machine, SnapshotsComeFromTheFirstScanOutAtOrAfterEachTime) {
  const testing_support::TempDir scratch("snaps");
  const fs::path& dir = scratch.path();
  host::DisplayOptions options;
  // The times are out of order: the one for 0.0 must still be taken first.
  options.snapSeconds = {0.02, 0.0};
  options.snapDir = dir.string();
  configure(options);
  host::scheduleSnapshots(options);
  host::setMode(0x13);
  // Colour 1 is red and 2 is green, so the first pixel of a snapshot tells which refresh it came
  // from.
  writeEntry(1, 63, 0, 0);
  writeEntry(2, 0, 63, 0);
  host::displayMemory()[0] = 1;
  host::idle();  // the refresh at 0 falls due here
  host::displayMemory()[0] = 2;
  host::waitForRefresh();  // 1/70 s: before 0.02
  host::displayMemory()[0] = 1;
  host::waitForRefresh();  // 2/70 s: the first at or after 0.02
  host::displayMemory()[0] = 2;
  host::waitForRefresh();
  int w = 0, h = 0;
  const auto first = readPng((dir / "snap-0.000.png").string(), &w, &h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);
  EXPECT_EQ(first[0], 255);
  const auto second = readPng((dir / "snap-0.020.png").string(), &w, &h);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second[0], 255);
  EXPECT_EQ(second[1], 0);
  // The third wait came after both times were served, so it must add no file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 2);
}

// Status 85 proves the handler ran: the child exits with 0 if the poll ignored the request and
// with 1 if the signal was not recorded. _exit skips the exit handlers of the forked test program.
[[noreturn]] void exitWithBreak() { _exit(85); }

TEST(MachineDeathTest, StopRequestIsTakenAtTheNextPoll) {
  host::installClock(host::makeVirtualClock());
  EXPECT_EXIT(
      {
        host::setStopHandler(exitWithBreak);
        host::requestStop();
        host::idle();
        _exit(0);
      },
      ::testing::ExitedWithCode(85), "");
  EXPECT_EXIT(
      {
        host::setStopHandler(exitWithBreak);
        host::installSignalHandlers();
        raise(SIGTERM);  // recorded, not acted on inside the handler
        if (!host::stopRequested()) _exit(1);
        host::waitForRefresh();
        _exit(0);
      },
      ::testing::ExitedWithCode(85), "");
}

}  // namespace
