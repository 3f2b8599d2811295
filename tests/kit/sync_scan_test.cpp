// Finding when a module's sync values are heard before it plays (kit/sync_scan.h): the frame
// the tick of the last of them starts at, from the start or from an order position, the values in
// their order only, and nothing for a module that cannot be read or values that never come.
#include "kit/sync_scan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "host/pc/dosfile.h"
#include "kit/fixtures_xm.h"
#include "support/temp_dir.h"

namespace {

constexpr std::uint8_t W = 32;  // the sync command
constexpr std::uint64_t kTick = 882;  // frames of a tick at 44.1 kHz and 125 BPM

class SyncScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order 0: 5 on row 1, 7 on row 3; order 1: 5 on row 0, 9 on row 2. Speed 3.
    xmfix::Song s = xmfix::squareSong(1, 2);
    s.speed = 3;
    s.patterns[0].at(1, 0, 1) = {0, 0, 0, W, 5};
    s.patterns[0].at(3, 0, 1) = {0, 0, 0, W, 7};
    s.patterns[1].at(0, 0, 1) = {0, 0, 0, W, 5};
    s.patterns[1].at(2, 0, 1) = {0, 0, 0, W, 9};
    const auto bytes = xmfix::build(s);
    std::filesystem::create_directories(dir_.path() / "data");
    std::ofstream(dir_.path() / "data" / "sync.xm", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    host::setDosFolder(dir_.path().string(), false);
  }
  void TearDown() override { host::setDosFolder("", false); }

  testing_support::TempDir dir_{"sync-scan"};
};

TEST_F(SyncScan, FindsTheTickOfTheLastValueInOrder) {
  const std::uint32_t rowsPerPattern = 64;
  struct Case {
    std::vector<std::uint32_t> values;
    std::uint32_t from;
    std::optional<std::uint64_t> frames;
  } cases[] = {
      {{5}, 0, 3 * kTick},                                  // order 0, row 1
      {{7}, 0, 9 * kTick},                                  // row 3
      {{5, 7}, 0, 9 * kTick},
      {{7, 5}, 0, (rowsPerPattern * 3) * kTick},            // the 5 after the 7: order 1, row 0
      {{5, 7, 5, 9}, 0, (rowsPerPattern * 3 + 6) * kTick},
      {{9, 7}, 0, (2 * rowsPerPattern * 3 + 9) * kTick},    // the 7 comes again when the song loops
      {{5}, 1, 0},                                          // from order 1: its row 0
      {{7}, 1, (rowsPerPattern * 3 + 9) * kTick},           // order 1, then order 0 again
      {{11}, 0, std::nullopt},                              // never comes
  };
  for (const Case& c : cases) {
    const auto frames = kit::framesUntilSyncs("data\\sync.xm", 44100, c.from, c.values, 60);
    EXPECT_EQ(frames, c.frames) << "values from " << c.values.front() << ", order " << c.from;
  }
}

TEST_F(SyncScan, NothingForAModuleThatCannotBeRead) {
  const std::uint32_t five[] = {5};
  EXPECT_EQ(kit::framesUntilSyncs("data\\missing.xm", 44100, 0, five, 60), std::nullopt);
  std::ofstream(dir_.path() / "data" / "broken.xm") << "not a module";
  EXPECT_EQ(kit::framesUntilSyncs("data\\broken.xm", 44100, 0, five, 60), std::nullopt);
  EXPECT_EQ(kit::framesUntilSyncs(nullptr, 44100, 0, five, 60), std::nullopt);
}

}  // namespace
