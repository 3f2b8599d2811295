#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/random.h"
#include "base/tables.h"
#include "effects/tunnel.h"
#include "gfx/machine_fixture.h"
#include "gfx/vga.h"
#include "music/state/sync_state.h"

namespace {

// The scene on a headless machine: the real maps, a texture whose texels are all 50, and three
// credit pictures of colours 7, 8 and 9 that are transparent on their even columns.
class TunnelScene : public HeadlessMachine {
 protected:
  void SetUp() override {
    HeadlessMachine::SetUp();
    if (!TablesBuilt) buildTables();
    for (int slot : {0, 2, 7, 8, 9}) allocScreenBuffer(slot);
    for (int slot : {7, 8, 9}) {
      for (int i = 0; i < 64000; i += 2) BufferPool[slot][i + 1] = static_cast<std::uint8_t>(slot);
    }
    if (!tunnelMap) initTunnel();
    RandomState = 1;
    buildTunnelPath();
    std::memset(tunnelTexture, 50, 65536);
    for (int i = 0; i < kPaletteBytes; ++i) texturePalette[i] = static_cast<std::uint8_t>(i % 64);
    textureFrame = 0;
    textureScroll = 0;
    MusicSync.value = 0;
    MusicSync.row = 0;
  }
  void TearDown() override {
    for (int slot : {0, 2, 7, 8, 9}) freeScreenBuffer(slot);
    host::keyBufferFlush();
  }
  static void sync(std::uint32_t value, std::uint32_t row) {
    MusicSync.row = row;
    MusicSync.value = value;
  }
  // The credit colour shown in the bottom rows (0 for none), checking the transparent columns.
  static int creditShown() {
    const std::uint8_t* frame = BufferPool[0];
    EXPECT_EQ(frame[150 * 320], 50) << "colour 0 of a credit picture is transparent";
    EXPECT_EQ(frame[149 * 320 + 1], 50) << "rows above 150 are never covered";
    return frame[199 * 320 + 1] == 50 ? 0 : frame[199 * 320 + 1];
  }
};

// From white, one step toward the texture's palette; texture turn and stream on their first frame.
TEST_F(TunnelScene, FirstFrameStepsFromWhiteAndShiftsTheTexture) {
  setWhitePalette();
  TunnelSceneState scene;
  ASSERT_TRUE(tunnelFrame(scene));
  EXPECT_EQ(textureFrame, 1);
  EXPECT_EQ(textureScroll, 254);
  const std::uint8_t* dac = host::dacEntries();
  for (int i = 0; i < kPaletteBytes; ++i) ASSERT_EQ(dac[i], texturePalette[i] == 63 ? 63 : 62) << i;
  EXPECT_EQ(host::displayMemory()[0], 50);
  EXPECT_EQ(creditShown(), 0);
}

// While the sync value is 5 every frame also brightens by 7 after the step.
TEST_F(TunnelScene, SyncFiveFlashesThePalette) {
  for (int i = 0; i < kPaletteBytes; ++i) texturePalette[i] = 20;
  std::uint8_t start[kPaletteBytes];
  std::memset(start, 30, kPaletteBytes);
  setPalette(start);
  TunnelSceneState scene;
  struct Step {
    std::uint32_t value;
    int component;
  };
  const Step steps[] = {{0, 29}, {5, 35}, {5, 41}, {1, 40}, {0, 39}};
  std::uint32_t row = 10;
  for (const Step& s : steps) {
    sync(s.value, row += 2);
    tunnelFrame(scene);
    EXPECT_EQ(host::dacEntries()[100], s.component) << s.value;
  }
}

// Credits follow the beat count: slot 7 from beat 9, 8 from 25, 9 from 41, none from 57 on.
TEST_F(TunnelScene, CreditPicturesFollowTheBeats) {
  TunnelSceneState scene;
  sync(5, 0);  // the remembered row starts at 0: not a beat
  tunnelFrame(scene);
  EXPECT_EQ(scene.beatCount, 0);
  std::uint32_t row = 0;
  struct Expect {
    int beat, credit;
  };
  const Expect expects[] = {{8, 0}, {9, 7}, {24, 7}, {25, 8}, {40, 8}, {41, 9}, {56, 9}, {57, 0}, {80, 0}};
  for (const Expect& e : expects) {
    while (scene.beatCount < e.beat) {
      sync(5, ++row);
      tunnelFrame(scene);
      sync(5, row);  // the same row again is not a new beat
      tunnelFrame(scene);
    }
    EXPECT_EQ(scene.beatCount, e.beat);
    EXPECT_EQ(creditShown(), e.credit) << "beat " << e.beat;
  }
}

TEST_F(TunnelScene, SyncNineBeforeTheFirstFrameEndsOnWhite) {
  std::memset(host::displayMemory(), 33, 64000);
  sync(9, 4);
  runTunnelScene();
  EXPECT_EQ(textureFrame, 0) << "no frame drawn";
  EXPECT_EQ(host::displayMemory()[1234], 33);
  const std::uint8_t* dac = host::dacEntries();
  EXPECT_TRUE(std::all_of(dac, dac + kPaletteBytes, [](std::uint8_t c) { return c == 63; }));
}

// The first waiting key is taken at entry; a second one ends the scene before its first frame and
// stays in the buffer. Otherwise the scene runs until sync value 9.
TEST_F(TunnelScene, KeysAndSyncNineEndTheScene) {
  host::keyBufferPush({0x1C, 13});
  host::keyBufferPush({0x39, ' '});
  runTunnelScene();
  EXPECT_EQ(textureFrame, 0);
  host::KeyPress key;
  ASSERT_TRUE(host::keyBufferPeek(key));
  EXPECT_EQ(key.scan, 0x39);
  host::keyBufferFlush();

  host::keyBufferPush({0x1C, 13});
  const int listener = host::addScanoutListener([](host::Nanos, const std::uint8_t*, const std::uint8_t*) {
    if (textureFrame == 20) sync(9, 1);
  });
  runTunnelScene();
  host::removeScanoutListener(listener);
  EXPECT_EQ(textureFrame, 20);
  EXPECT_FALSE(host::keyBufferPeek(key)) << "the key pressed before the scene was taken at its start";
}

}  // namespace
