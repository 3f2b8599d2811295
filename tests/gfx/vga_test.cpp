/*
 * Checks the palette, display, keyboard and wait routines against a simulated machine, reading
 * results back from its DAC, display memory, key state and clock. The suites are aliases of one
 * fixture, HeadlessMachine, and differ in name alone. Many palette tests compare the whole DAC,
 * which also catches writes to entries that should stay as they were. The last suite records the
 * port accesses themselves, because their order cannot be seen in the final colours.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/vga.h"
#include "host/pc/machine.h"
#include "machine_fixture.h"

namespace {

using Pal = std::array<std::uint8_t, kPaletteBytes>;

Pal filled(std::uint8_t v) {
  Pal p;
  p.fill(v);
  return p;
}

Pal dac() {
  Pal p;
  std::memcpy(p.data(), host::dacEntries(), kPaletteBytes);
  return p;
}

// A palette where entry i is (i % 64, 63 - i % 64, (3 * i) % 64).
Pal ramp() {
  Pal p;
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = i % 64;
    p[3 * i + 1] = 63 - i % 64;
    p[3 * i + 2] = (3 * i) % 64;
  }
  return p;
}

using PaletteOps = HeadlessMachine;

TEST_F(PaletteOps, SetPaletteWritesEveryEntryAndReadsBack) {
  const Pal p = ramp();
  setPalette(p.data());
  EXPECT_EQ(dac(), p);
}

TEST_F(PaletteOps, ScaledFactorBranches) {
  struct Case {
    float factor;
    std::uint8_t component;
    std::uint8_t expected;
  };
  // The product is cut, not rounded, and limited to 0 to 63: 0.999 * 63 = 62.9 gives 62, 0.5 * 63
  // = 31.5 gives 31, a factor of 1.5 stays at 63 and -2 gives 0.
  const Case cases[] = {
      {1.0f, 63, 63}, {1.5f, 63, 63}, {0.999f, 63, 62}, {0.5f, 63, 31}, {0.5f, 1, 0},
      {0.0f, 63, 0},  {-2.0f, 63, 0}, {0.25f, 40, 10},
  };
  for (const auto& c : cases) {
    // None of the expected values is 7, so a call that writes nothing fails.
    setPalette(filled(7).data());
    setPaletteScaled(filled(c.component).data(), 0, 255, c.factor);
    EXPECT_EQ(dac(), filled(c.expected)) << c.factor << " * " << int(c.component);
  }
}

TEST_F(PaletteOps, ScaledWritesOnlyTheChosenEntries) {
  const Pal bright = filled(40);
  setPalette(filled(7).data());
  setPaletteScaled(bright.data(), 10, 9, 1.0f);  // last below first: nothing
  EXPECT_EQ(dac(), filled(7));
  setPaletteScaled(bright.data(), 10, 10, 1.0f);
  Pal expected = filled(7);
  expected[30] = expected[31] = expected[32] = 40;
  EXPECT_EQ(dac(), expected);
  setPaletteScaled(bright.data(), 250, 255, 0.5f);  // the last entry is reachable
  for (int k = 750; k < 768; ++k) expected[k] = 20;
  EXPECT_EQ(dac(), expected);
}

TEST_F(PaletteOps, StepTowardReachesTheTargetInAtMost63Steps) {
  const Pal target = ramp();
  setWhitePalette();
  int steps = 0;
  // Each pass moves a component by one, so the count equals the largest distance from 63; red of
  // entry 0 has to fall to 0. The limit of 100 ends the loop if the target is never reached, and
  // the extra step afterwards shows that a finished palette stays put.
  while (dac() != target && steps < 100) {
    stepPaletteToward(target.data());
    ++steps;
  }
  EXPECT_EQ(steps, 63);  // a component going from 63 to 0 takes exactly 63
  stepPaletteToward(target.data());
  EXPECT_EQ(dac(), target);
}

TEST_F(PaletteOps, StepTowardMovesEachComponentOneUnit) {
  Pal start = filled(30), target = filled(30);
  target[0] = 40;  // up
  target[1] = 0;   // down
  setPalette(start.data());
  stepPaletteToward(target.data());
  Pal expected = filled(30);
  expected[0] = 31;
  expected[1] = 29;
  EXPECT_EQ(dac(), expected);
}

TEST_F(PaletteOps, BrightenAddsAndLimitsTo63) {
  Pal p = filled(0);
  p[0] = 60;
  p[1] = 10;
  p[2] = 63;
  setPalette(p.data());
  brightenPalette(0);
  EXPECT_EQ(dac(), p);
  // 60 + 7 = 67 is held at 63 rather than leaving the six-bit range, while 10 becomes 17 and 0
  // becomes 7.
  brightenPalette(7);
  EXPECT_EQ(dac()[0], 63);
  EXPECT_EQ(dac()[1], 17);
  EXPECT_EQ(dac()[2], 63);
  EXPECT_EQ(dac()[3], 7);
}

TEST_F(PaletteOps, WhitePaletteFillsTheDefaultPalette) {
  setWhitePalette();
  EXPECT_EQ(dac(), filled(63));
  for (int k = 0; k < kPaletteBytes; ++k) ASSERT_EQ(defaultPalette[k], 63) << k;
}

TEST_F(PaletteOps, WriteDacEntryTouchesOneEntry) {
  setPalette(filled(0).data());
  writeDacEntry(254, 1, 2, 3);
  Pal expected = filled(0);
  expected[762] = 1;
  expected[763] = 2;
  expected[764] = 3;
  EXPECT_EQ(dac(), expected);
}

TEST_F(PaletteOps, RememberPaletteCopiesAndPointsAtTheSource) {
  const Pal p = ramp();
  rememberPalette(p.data());
  // paletteSource is the caller's own address, usable only while that array lives; paletteCopy
  // holds the bytes themselves.
  EXPECT_EQ(paletteSource, p.data());
  EXPECT_EQ(std::memcmp(paletteCopy, p.data(), kPaletteBytes), 0);
}

using Display = HeadlessMachine;

TEST_F(Display, PresentFrameCopiesAndWaitsForTheNextRefresh) {
  std::vector<std::uint8_t> frame(host::kDisplayBytes);
  for (int i = 0; i < host::kDisplayBytes; ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  setVideoMode(0x13);
  const host::Nanos before = host::now();
  presentFrame(frame.data());
  EXPECT_EQ(std::memcmp(displayMemory, frame.data(), frame.size()), 0);
  EXPECT_GT(host::now(), before);
  // The wait ends at the next refresh, so it lasts at most one period at 70 Hz; the 1 allows for
  // the fraction lost in the integer division.
  EXPECT_LE(host::now() - before, host::kSecond / 70 + 1);
  clearDisplay();
  for (int i = 0; i < host::kDisplayBytes; ++i) ASSERT_EQ(displayMemory[i], 0) << i;
  setVideoMode(3);
}

using Keyboard = HeadlessMachine;

TEST_F(Keyboard, WaitingKeepsTheKeyAndPollRemovesIt) {
  EXPECT_FALSE(keyWaiting());
  host::keyBufferPush({0x1C, 13});
  host::keyBufferPush({0x39, ' '});
  // Looking twice gives the same answer: keyWaiting fills lastKeyScan and lastKeyChar from the
  // front of the buffer but leaves the key there for pollKey.
  EXPECT_TRUE(keyWaiting());
  EXPECT_TRUE(keyWaiting());
  EXPECT_EQ(lastKeyScan, 0x1C);
  EXPECT_EQ(lastKeyChar, 13);
  EXPECT_EQ(pollKey(), 0x1C);
  EXPECT_EQ(pollKey(), 0x39);
  EXPECT_EQ(lastKeyChar, ' ');
  EXPECT_EQ(pollKey(), 0x39);  // nothing waiting: the last key seen, nothing removed
  EXPECT_FALSE(keyWaiting());
}

TEST_F(Keyboard, FlushEmptiesTheBuffer) {
  host::keyBufferPush({0x01, 27});
  flushKeyboard();
  EXPECT_FALSE(keyWaiting());
}

TEST_F(Keyboard, LooksAtTheBufferWithoutLettingTimePass) {
  const host::Nanos before = host::now();
  keyWaiting();
  pollKey();
  EXPECT_EQ(host::now(), before);
}

// Waits move time on by themselves: a wait on anything at all (here the clock itself, which
// nothing else moves) ends, and a stop request made while waiting ends the program there.
using Wait = HeadlessMachine;

TEST_F(Wait, EveryPassLetsTheMachineRun) {
  const host::Nanos until = host::now() + host::kSecond / 2;
  int passes = 0;
  // A wait that does not move time gives up after many passes instead of spinning for ever.
  waitUntil([&] { return host::now() >= until || passes > 100'000; }, [&] { ++passes; });
  // Had the clock stood still, the pass limit would have ended the wait and this check would fail.
  EXPECT_GE(host::now(), until);
  EXPECT_GT(passes, 0);
}

// _Exit skips static destructors and exit handlers and never returns into the wait; 85 is the
// status the test looks for.
[[noreturn]] void exitAsUserBreak() { std::_Exit(85); }

TEST_F(Wait, AStopRequestEndsTheProgramFromAWait) {
  const struct {
    const char* clock;
    bool realTime;
  } cases[] = {{"virtual", false}, {"real", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    // EXPECT_EXIT runs the block in a child process, so its alarm, clock and stop handler do not
    // reach later tests. The clock is installed before stopAt is computed, since the deadline must
    // come from the clock the wait then uses.
    EXPECT_EXIT(
        {
          alarm(10);  // a wait that never takes the stop fails by the alarm, not by a hang
          if (c.realTime) host::installClock(host::makeRealClock());
          host::setStopHandler(exitAsUserBreak);
          const host::Nanos stopAt = host::now() + host::kSecond / 20;
          waitUntil([&] {
            if (host::now() >= stopAt) host::requestStop();
            return false;
          });
        },
        ::testing::ExitedWithCode(85), "");
  }
}

}  // namespace

namespace {

struct PortAccess {
  bool write;
  std::uint16_t port;
  std::uint8_t value;
  bool operator==(const PortAccess&) const = default;
};
std::vector<PortAccess> portLog;
void logPort(bool write, std::uint16_t port, std::uint8_t value) { portLog.push_back({write, port, value}); }

// What the adapter sees for one entry: its index first, then the three components.
std::vector<PortAccess> entryWrite(int i, const std::uint8_t* rgb) {
  // 0x3C8 sets the write index and 0x3C9 takes the components. VGA hardware advances the index
  // after three of them, yet a fresh index is expected before each entry.
  return {{true, 0x3C8, static_cast<std::uint8_t>(i)}, {true, 0x3C9, rgb[0]}, {true, 0x3C9, rgb[1]}, {true, 0x3C9, rgb[2]}};
}
std::vector<PortAccess> entryRead(int i, const std::uint8_t* rgb) {
  return {{true, 0x3C7, static_cast<std::uint8_t>(i)}, {false, 0x3C9, rgb[0]}, {false, 0x3C9, rgb[1]}, {false, 0x3C9, rgb[2]}};
}

using PortOrder = HeadlessMachine;

TEST_F(PortOrder, EveryEntryIsAddressedBeforeItsComponents) {
  const Pal start = ramp();
  setPalette(start.data());
  const Pal target = filled(30);
  portLog.clear();
  // Installed after the starting palette is set, so the log holds just the three calls below: 256
  // * 4 accesses, 256 * 8 for reading and writing each entry of the step, and 2 * 4, which makes
  // 3080.
  host::setPortObserver(logPort);
  setPalette(target.data());
  stepPaletteToward(start.data());
  setPaletteScaled(start.data(), 5, 6, 1.0f);
  host::setPortObserver(nullptr);

  std::vector<PortAccess> expected;
  for (int i = 0; i < 256; ++i) {
    const auto w = entryWrite(i, target.data() + 3 * i);
    expected.insert(expected.end(), w.begin(), w.end());
  }
  for (int i = 0; i < 256; ++i) {
    std::uint8_t stepped[3];
    for (int c = 0; c < 3; ++c) {
      const int from = target[3 * i + c], to = start[3 * i + c];
      // A component already at its target is still written: entry 30 of ramp() is (30, 33, 26), so
      // (30, 30, 30) steps to (30, 31, 29).
      stepped[c] = static_cast<std::uint8_t>(from + (to > from) - (to < from));
    }
    const auto r = entryRead(i, target.data() + 3 * i);
    const auto w = entryWrite(i, stepped);
    expected.insert(expected.end(), r.begin(), r.end());
    expected.insert(expected.end(), w.begin(), w.end());
  }
  for (int i : {5, 6}) {
    const auto w = entryWrite(i, start.data() + 3 * i);
    expected.insert(expected.end(), w.begin(), w.end());
  }
  EXPECT_TRUE(portLog == expected) << portLog.size() << " accesses, expected " << expected.size();
}

}  // namespace
