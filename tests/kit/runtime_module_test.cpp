// The runtime with the real replayer: a small module with sync commands, loaded through the
// kit's API from a DOS file name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures_xm.h"
#include "host/clock.h"
#include "kit/kit.h"
#include "kit/kit_settings.h"
#include "kit/runtime/device.h"
#include "support/heap_counter.h"  // counted by player_test.cpp's operator new
#include "support/temp_dir.h"

namespace {

// Builds an XM file in memory, writes it to a temporary folder and checks what the kit's mix calls
// make of it under a virtual clock. The fixture starts the kit, then the playing tests step the
// clock while a callback logs or counts the syncs. Each sync's due time follows from its tick. The
// log and the counter are globals, so the log is emptied before each test and the counter is
// compared with an earlier reading.
constexpr int kRate = 48000;
// Speed 3 is three ticks a row, so row r starts 3r ticks into a pattern without delays.
constexpr std::int64_t kTick = 960;  // speed 3 at 125 BPM: 20 ms a tick

struct Cell {
  int channel, row, effect, param;
};

// An XM 1.04 module with two channels, no instruments, 4-row patterns of effect cells.
std::vector<std::uint8_t> buildXm(const std::vector<std::vector<Cell>>& patterns, const std::vector<int>& orders) {
  std::vector<std::uint8_t> b;
  auto u8 = [&](int v) { b.push_back(static_cast<std::uint8_t>(v)); };
  auto u16 = [&](int v) { u8(v & 0xFF), u8(v >> 8); };
  auto u32 = [&](std::uint32_t v) { u16(static_cast<int>(v & 0xFFFF)), u16(static_cast<int>(v >> 16)); };
  auto text = [&](const std::string& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8(i < s.size() ? s[i] : 0);
  };
  text("Extended Module: ", 17);
  text("sync test", 20);
  u8(0x1A);
  text("kit test", 20);
  u16(0x0104);
  // The size counts itself: 4 bytes, eight 16-bit fields and the 256-byte order table make 276.
  // The table keeps its full width however short the song is.
  u32(276);
  u16(static_cast<int>(orders.size()));
  u16(0);  // restart
  u16(2);  // channels
  u16(static_cast<int>(patterns.size()));
  u16(0);  // instruments
  u16(1);  // linear frequencies
  u16(3);  // speed
  u16(125);
  for (int i = 0; i < 256; ++i) u8(i < static_cast<int>(orders.size()) ? orders[static_cast<std::size_t>(i)] : 0);
  for (const auto& cells : patterns) {
    u32(9);
    u8(0);
    u16(4);
    // The packed size, 40 bytes, must match what the loops below write, or a reader would look for
    // the next pattern header in the wrong place.
    u16(4 * 2 * 5);
    for (int row = 0; row < 4; ++row)
      for (int channel = 0; channel < 2; ++channel) {
        int effect = 0, param = 0;
        for (const Cell& c : cells)
          if (c.row == row && c.channel == channel) effect = c.effect, param = c.param;
        // A first byte with its top bit clear marks an unpacked cell, so all five bytes are
        // written even when empty.
        u8(0), u8(0), u8(0), u8(effect), u8(param);
      }
  }
  return b;
}

constexpr int W = 32;   // the sync command
constexpr int E = 14;   // extended: EEx is the pattern delay

struct Logged {
  std::uint32_t value, order, row;
  host::Nanos time;
};
std::vector<Logged> logged;
void logSync(void*, std::uint32_t value, std::uint32_t order, std::uint32_t row) {
  logged.push_back({value, order, row, host::now()});
}

class ModuleKit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "data");
    const std::vector<std::uint8_t> song = buildXm(
        {
            {{0, 1, W, 5}, {0, 2, W, 7}, {1, 2, W, 9}, {0, 3, E, 0xE2}, {1, 3, W, 12}},
            {{0, 0, W, 0}, {1, 2, W, 13}},
            {{0, 0, W, 14}},
        },
        {0, 1, 2});
    write("data/song.xm", song);
    // Sixty bytes come before the size field, so a file of 70 ends inside the module header.
    write("data/short.xm", std::vector<std::uint8_t>(song.begin(), song.begin() + 70));
    host::installClock(host::makeVirtualClock());
    kit::setKitDefaults({kit::DeviceChoice::None, kRate, true});
    logged.clear();
    ASSERT_EQ(mixStartup(), 1);
    ASSERT_EQ(mixInit(), 1);
  }
  void TearDown() override { mixClose(); }
  static void write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  }
  // The 1 ms step bounds how late a callback is logged: one due at 60 ms must show a time from 60
  // up to, but not including, 61 ms. The last step is shortened to stop at `end` itself.
  static void runUntil(host::Nanos end) {
    for (host::Nanos t = host::now(); t < end;) host::advanceTo(t = std::min(end, t + host::kSecond / 1000));
  }
  static host::Nanos tickTime(std::int64_t tick) { return kit::framesToNanos(tick * kTick, kRate); }

  testing_support::TempDir dir_{"kit-module"};
  // Takes its path from dir_, so it must be declared after it; it is then also destroyed before
  // the folder is.
  testing_support::InDirectory inside_{dir_.path()};
};

TEST_F(ModuleKit, LoadsByDosNameAndRefusesWhatItCannotLoad) {
  EXPECT_NE(mixLoadModule("data\\song.xm"), nullptr);
  for (const char* bad : {"data\\missing.xm", "data\\short.xm", "..\\song.xm", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(mixLoadModule(bad), nullptr) << (bad ? bad : "(null)");
  // What is wrong is said in one line; a file cut inside its sample data plays what it has.
  const std::vector<std::uint8_t> sampled = xmfix::build(xmfix::syncSong());
  write("data/cut.xm", std::vector<std::uint8_t>(sampled.begin(), sampled.end() - 16));
  struct Case {
    const char* name;
    bool loads;
    std::string said;  // the start of the line
  };
  for (const Case& c : {Case{"data\\short.xm", false, "MIXER: data\\short.xm: "},
                        Case{"data\\missing.xm", false, "MIXER: cannot load data\\missing.xm: "},
                        Case{"data\\cut.xm", true, "MIXER: data\\cut.xm: "}}) {
    testing::internal::CaptureStderr();
    const bool loaded = mixLoadModule(c.name) != nullptr;
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.loads) << c.name;
    EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(said.find("; playing what is there\n") != std::string::npos, c.loads) << said;
  }
}

TEST_F(ModuleKit, SyncCommandsReachTheShowWithTheirRowsThroughDelays) {
  MixModule* module = mixLoadModule("data\\song.xm");
  ASSERT_NE(module, nullptr);
  const int handle = mixPlayModule(module, 0);
  ASSERT_EQ(mixSetSyncCallback(handle, logSync, nullptr), 1);
  // The song lasts 42 ticks, or 840 ms, so a second pass would add syncs within these two seconds
  // and break the exact count below.
  runUntil(2 * host::kSecond);

  // EE2 makes row 3 of order 0 last nine ticks, 9 to 17. Order 1 therefore starts at tick 18
  // instead of 12, its row 2 at 24, and order 2 at 18 + 12 = 30.
  struct Expected {
    std::uint32_t value, order, row;
    std::int64_t tick;
  };
  const Expected expected[] = {
      {5, 0, 1, 3},   {7, 0, 2, 6},   {9, 0, 2, 6},  // two channels on one row, channel by channel
      {12, 0, 3, 9},  {12, 0, 3, 12}, {12, 0, 3, 15},  // the row and its sync again under EE2
      {0, 1, 0, 18},  {13, 1, 2, 24}, {14, 2, 0, 30},
  };
  ASSERT_EQ(logged.size(), std::size(expected));
  for (std::size_t i = 0; i < logged.size(); ++i) {
    const Expected& e = expected[i];
    EXPECT_EQ(logged[i].value, e.value) << i;
    EXPECT_EQ(logged[i].order, e.order) << i;
    EXPECT_EQ(logged[i].row, e.row) << i;
    EXPECT_GE(logged[i].time, tickTime(e.tick)) << i;
    EXPECT_LT(logged[i].time, tickTime(e.tick) + host::kSecond / 1000) << i;
  }
}

TEST_F(ModuleKit, SongPositionGoesOnAtRowZeroFromTheNextRow) {
  MixModule* module = mixLoadModule("data\\song.xm");
  const int handle = mixPlayModule(module, 1);
  ASSERT_EQ(mixSetSyncCallback(handle, logSync, nullptr), 1);
  runUntil(tickTime(4));  // in row 1 of order 0
  ASSERT_EQ(logged.size(), 1u);
  ASSERT_EQ(mixSetSongPosition(handle, 2), 1);
  // Row 2 would have started at tick 6 with syncs 7 and 9; the jump replaces it, so 14 is the only
  // new entry.
  runUntil(tickTime(7));
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[1].value, 14u);
  EXPECT_EQ(logged[1].order, 2u);
  EXPECT_EQ(logged[1].row, 0u);
  EXPECT_GE(logged[1].time, tickTime(6)) << "row 1 plays to its end first";
  // Looping: after the last order the song comes round to order 0 again.
  runUntil(tickTime(6 + 12 + 4));
  // Order 2 runs from tick 6 to 18, then order 0 begins again and its row 1 falls on tick 21, just
  // inside the 22 ticks run.
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2].value, 5u);
  EXPECT_EQ(logged[2].order, 0u);
}

// A playing module in virtual time, frame after frame, syncs and all: nothing on the heap.
std::uint32_t syncsSeen = 0;
// Only counts, because the push_back in logSync could itself allocate and spoil the measurement.
void countSync(void*, std::uint32_t, std::uint32_t, std::uint32_t) { ++syncsSeen; }

TEST_F(ModuleKit, VirtualFramesOfAPlayingModuleAllocateNothing) {
  const int handle = mixPlayModule(mixLoadModule("data\\song.xm"), 1);
  ASSERT_EQ(mixSetSyncCallback(handle, countSync, nullptr), 1);
  auto frames = [](int n) {
    for (int i = 0; i < n; ++i) host::advanceTo(host::now() + host::kSecond / 70);
  };
  // About one second, longer than one 840 ms pass of the song, so allocations made on first use
  // fall before the reading.
  frames(70);
  const long before = testing_support::heapAllocations.load();
  const std::uint32_t syncsBefore = syncsSeen;
  frames(140);
  EXPECT_EQ(testing_support::heapAllocations.load() - before, 0);
  // Shows that syncs were delivered while allocations were counted, so the zero above covers their
  // path too.
  EXPECT_GT(syncsSeen, syncsBefore);
}

}  // namespace
