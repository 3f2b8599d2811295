// The point-cloud scene's frame loop.
#include "effects/cloud.h"

#include "base/tables.h"
#include "effects/blur.h"
#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "music/state/sync_state.h"

namespace {

bool isMorphBeat(std::int32_t beat) { return beat == 1 || beat == 16 || beat == 24 || beat == 36; }

// Phase 4: the whole palette rises toward white; the scene is over once entry 254 is red.
void brightenTowardWhite(MorphSceneState& scene) {
  std::uint8_t* palette = ensureDefaultPalette();
  for (int i = 0; i < kPaletteBytes; ++i) {
    if (palette[i] < 63) ++palette[i];
  }
  setPalette(palette);
  // Byte 762 is 254 * 3. The cap at 63 lets the equality test hit exactly.
  if (palette[762] == 63) scene.morphPhase = 5;
}

}  // namespace

void initPointCloud() {
  const std::uint32_t litFirst = loadAndCount("data\\mapkwa.pcx", 5);
  const std::uint32_t litSecond = loadAndCount("data\\map83.pcx", 6);
  buildPointCloud(BufferPool[5], BufferPool[6], litFirst, litSecond);
}

bool countBeat(std::uint32_t& rememberedRow, std::int32_t& beatCount) {
  if (MusicSync.value.load() != 5) return false;
  const std::uint32_t row = MusicSync.row.load();
  // The remembered row starts at 0, so a sync 5 on row 0 is no beat until another row has been
  // counted.
  if (row == rememberedRow) return false;
  rememberedRow = row;
  ++beatCount;
  return true;
}

void morphFrame(MorphSceneState& scene) {
  if (scene.fadeLevel != 0) {
    --scene.fadeLevel;
    const auto level = static_cast<std::uint8_t>(scene.fadeLevel);
    // The fade lasts 63 frames, from (62, 62, 63) down to (0, 0, 1); level + 1 stays within 63.
    writeDacEntry(254, level, level, static_cast<std::uint8_t>(level + 1));
  }

  // Beats 1, 16, 24 and 36 start phases 1 to 4. countBeat must stand first so that the beats
  // between are counted too.
  if (countBeat(scene.rememberedRow, scene.beatCount) && isMorphBeat(scene.beatCount)) ++scene.morphPhase;

  if (scene.morphPhase != 0) {
    stepMorph(scene.morphPhase);
    if (scene.morphPhase == 4) brightenTowardWhite(scene);
  }

  // The angles are bytes and wrap: X and Y repeat after 256 frames, Z after 128.
  ++PointCloud.angleX;
  --PointCloud.angleY;
  PointCloud.angleZ = static_cast<std::uint8_t>(PointCloud.angleZ - 2);
  rotateCloud();
  projectCloud();
  drawCloud(TickCounter.load(), BufferPool[1]);
  fourNeighbourBlur(BufferPool[1], 320, 63359);
  composeCloudFrame(BufferPool[1], BufferPool[2], BufferPool[0]);
  presentFrame(BufferPool[0]);
}

void runMorphScene() {
  // drawCloud plots trunc(tick * 3.05) points, so a zeroed counter lets the cloud grow from
  // nothing: 30 points at tick 10.
  TickCounter.store(0);
  MorphSceneState scene;
  while (scene.morphPhase < 5) morphFrame(scene);
}
