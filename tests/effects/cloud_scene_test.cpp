#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/random.h"
#include "base/tables.h"
#include "effects/cloud.h"
#include "effects/reference_blur.h"
#include "gfx/machine_fixture.h"
#include "gfx/vga.h"
#include "music/state/sync_state.h"

namespace {

// The scene on a headless machine: slots 0, 1 and 2, a title picture with a few non-zero bytes,
// a small cloud and a title palette whose entry 254 has red 40.
class CloudScene : public HeadlessMachine {
 protected:
  void SetUp() override {
    HeadlessMachine::SetUp();
    if (!TablesBuilt) buildTables();
    for (int slot : {0, 1, 2}) allocScreenBuffer(slot);
    BufferPool[2][0] = 9;
    BufferPool[2][50 * 320 + 100] = 200;
    BufferPool[2][63999] = 3;
    std::vector<std::uint8_t> first(64000, 0), second(64000, 0);
    for (int i = 0; i < 6; ++i) first[(40 + 20 * i) * 320 + 60 + 30 * i] = 1;
    for (int i = 0; i < 4; ++i) second[(170 + 5 * i) * 320 + 200 - 20 * i] = 1;
    RandomState = 1;
    buildPointCloud(first.data(), second.data(), 6, 4);
    morphStep = 0;
    lastMorphTick = 0;
    TickCounter = 0;
    MusicSync.value = 0;
    MusicSync.row = 0;
    std::uint8_t* palette = ensureDefaultPalette();
    for (int i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>(i % 50);
    palette[762] = 40;
    std::memcpy(title, palette, kPaletteBytes);
  }
  void TearDown() override {
    for (int slot : {0, 1, 2}) freeScreenBuffer(slot);
  }
  static void sync(std::uint32_t value, std::uint32_t row) {
    MusicSync.row = row;
    MusicSync.value = value;
  }
  static std::vector<int> dacEntry(int i) {
    const std::uint8_t* dac = host::dacEntries();
    return {dac[3 * i], dac[3 * i + 1], dac[3 * i + 2]};
  }
  std::uint8_t title[kPaletteBytes];
};

TEST_F(CloudScene, Entry254FadesOutOverTheFirst63FramesAndIsThenLeftAlone) {
  MorphSceneState scene;
  for (int frame = 1; frame <= 63; ++frame) {
    morphFrame(scene);
    EXPECT_EQ(dacEntry(254), (std::vector<int>{63 - frame, 63 - frame, 64 - frame})) << frame;
  }
  writeDacEntry(254, 9, 9, 9);
  morphFrame(scene);
  EXPECT_EQ(dacEntry(254), (std::vector<int>{9, 9, 9}));
}

// With TickCounter at 0 no point is drawn: the frame is the empty layer under the title.
TEST_F(CloudScene, FrameIsTheLayerUnderTheTitlesNonZeroBytes) {
  MorphSceneState scene;
  morphFrame(scene);
  std::vector<std::uint8_t> expected(64000, 0);
  expected[0] = 9;
  expected[50 * 320 + 100] = 200;
  expected[63999] = 3;
  EXPECT_EQ(std::memcmp(host::displayMemory(), expected.data(), 64000), 0);
  EXPECT_EQ(TickCounter.load(), 0u) << "no morph step before the first beat";
}

// The trails: each frame blurs the layer from the first byte of row 1 to the second-to-last byte
// of row 198; rows 0 and 199 and the last byte of row 198 keep their values.
TEST_F(CloudScene, FrameBlursTheLayerInsideItsBorder) {
  const std::vector<std::uint8_t> noise = noiseScreen(3);
  std::memcpy(BufferPool[1], noise.data(), kScreenBytes);
  MorphSceneState scene;
  morphFrame(scene);  // TickCounter 0: no point drawn, only the blur
  std::vector<std::uint8_t> expected = noise;
  referenceBlur(expected.data(), 320, 63359);
  for (int p = 0; p < kScreenBytes; ++p) ASSERT_EQ(BufferPool[1][p], expected[p]) << "byte " << p;
}

// Beats are sync-5 events on a new row; beats 1, 16, 24 and 36 move the morph phase on, and from
// phase 1 on every frame makes a morph step, which runs TickCounter one ahead.
TEST_F(CloudScene, BeatsDriveTheMorphPhases) {
  struct Event {
    std::uint32_t value, row;
    std::int32_t beats, phase;
  };
  const Event events[] = {
      {5, 0, 0, 0},  // the remembered row starts at 0
      {5, 4, 1, 1},
      {5, 4, 1, 1},  // same row: counted once
      {7, 8, 1, 1},  // other values are not remembered
      {5, 4, 1, 1},
      {5, 8, 2, 1},
      {0, 8, 2, 1},
  };
  MorphSceneState scene;
  for (const Event& e : events) {
    sync(e.value, e.row);
    morphFrame(scene);
    EXPECT_EQ(scene.beatCount, e.beats) << e.value << "/" << e.row;
    EXPECT_EQ(scene.morphPhase, e.phase) << e.value << "/" << e.row;
  }
  EXPECT_EQ(TickCounter.load(), 6u);
  EXPECT_EQ(morphStep, 6);

  std::uint32_t row = 100;
  const std::int32_t phaseAfter[] = {1, 2, 2, 3, 3, 4};
  const std::int32_t beatsAt[] = {15, 16, 23, 24, 35, 36};
  for (int i = 0; i < 6; ++i) {
    while (scene.beatCount < beatsAt[i]) {
      sync(5, ++row);
      morphFrame(scene);
    }
    EXPECT_EQ(scene.morphPhase, phaseAfter[i]) << "beat " << beatsAt[i];
  }
}

// Phase 4 raises every palette byte below 63 by one a frame and writes it whole; the scene is
// over once entry 254's red reaches 63, after 23 frames from 40.
TEST_F(CloudScene, PhaseFourBrightensToWhiteAndEndsOnEntry254) {
  MorphSceneState scene;
  scene.morphPhase = 3;
  scene.beatCount = 35;
  sync(5, 77);
  int frames = 0;
  while (scene.morphPhase < 5 && frames < 100) {
    morphFrame(scene);
    ++frames;
    for (int i : {0, 49, 762}) {
      const int expected = std::min(63, title[i] + frames);
      EXPECT_EQ(defaultPalette[i], expected) << i << " after " << frames;
    }
    EXPECT_EQ(std::memcmp(host::dacEntries(), defaultPalette, kPaletteBytes), 0);
  }
  EXPECT_EQ(frames, 23);

  defaultPalette[762] = 63;  // already at the top: one frame only
  MorphSceneState again;
  again.morphPhase = 3;
  again.beatCount = 35;
  sync(5, 78);
  morphFrame(again);
  EXPECT_EQ(again.morphPhase, 5);
}

// Gathered into either picture and seen square on, each point lands where its target projects.
TEST_F(CloudScene, GatheredPointsProjectOntoTheirPicturePixels) {
  struct Picture {
    std::int32_t phase;
    int points, x0, dx, y0, dy, centreRow;
  };
  const Picture pictures[] = {{1, 6, 60, 30, 40, 20, 100}, {3, 4, 200, -20, 170, 5, 160}};
  for (const Picture& p : pictures) {
    TearDown();
    SetUp();
    lastMorphTick = 1;
    TickCounter = 200;
    stepMorph(p.phase);
    ASSERT_EQ(morphStep, 100);
    MorphSceneState scene;
    scene.morphPhase = p.phase;
    PointCloud.angleX = 255;  // every angle is 0 after this frame's turn
    PointCloud.angleY = 1;
    PointCloud.angleZ = 2;
    morphFrame(scene);
    for (int i = 0; i < p.points; ++i) {
      const int x = p.x0 + p.dx * i, y = p.y0 + p.dy * i;
      const double tx = (159 - x) * 0.83 * 5.0, ty = (y - p.centreRow) * 5.0;
      EXPECT_NEAR(PointCloud.work[i].screenX, static_cast<int>(tx * 100 / 524 + 160), 1) << p.phase << " " << i;
      EXPECT_NEAR(PointCloud.work[i].screenY, static_cast<int>(100 - ty * 100 / 524), 1) << p.phase << " " << i;
    }
  }
}

// The whole scene against a scripted tune: a new sync-5 row on every frame from the fifth on.
TEST_F(CloudScene, RunsThroughAllPhasesAndEndsWhite) {
  TickCounter = 1234;
  std::uint8_t startAngle = PointCloud.angleX;
  std::uint32_t lastRow = 0;
  const int listener = host::addScanoutListener([&](host::Nanos, const std::uint8_t*, const std::uint8_t*) {
    const int frame = static_cast<std::uint8_t>(PointCloud.angleX - startAngle);
    if (frame >= 5 && static_cast<std::uint32_t>(frame) != lastRow) sync(5, lastRow = static_cast<std::uint32_t>(frame));
  });
  for (int i = 0; i < kPaletteBytes; ++i) defaultPalette[i] = 30;
  runMorphScene();
  host::removeScanoutListener(listener);
  const int frames = static_cast<std::uint8_t>(PointCloud.angleX - startAngle);
  // beat 36 on frame 41 starts phase 4, and 33 frames take entry 254 from 30 to 63
  EXPECT_EQ(frames, 41 + 32);
  EXPECT_EQ(std::count(defaultPalette, defaultPalette + kPaletteBytes, 63), kPaletteBytes);
  EXPECT_LT(TickCounter.load(), 1234u) << "the scene starts from TickCounter 0";
}

}  // namespace
