/*
 * Runs the show from loading to exit as one straight sequence of scenes paced by the music. The
 * title's waits look at the current sync value, the tick counter or a waiting key, and phase names
 * are traced as the scenes begin. runTimeline needs the screen buffers that initSystem allocates,
 * and it ends through killProcess, so it does not return.
 */
#include "core/timeline.h"

#include <cstring>

#include "base/tables.h"
#include "core/startup.h"
#include "effects/closing.h"
#include "effects/cloud.h"
#include "effects/tunnel.h"
#include "gfx/pcx.h"
#include "gfx/vga.h"
#include "host/trace.h"
#include "kit/kit.h"
#include "music/music.h"

namespace {

struct PictureLoad {
  const char* name;
  int slot;
  std::uint8_t* palette;  // nullptr: defaultPalette
};

// The nullptr entries share defaultPalette, which runTitle fades in, so kTitlePicture comes last
// among them.
void loadPictures() {
  const PictureLoad table[] = {
      {"data\\tox.pcx", 7, nullptr},
      {"data\\ulm.pcx", 8, nullptr},
      {"data\\greet0.pcx", 10, GreetingsPalette},
      {"data\\greet1.pcx", 11, GreetingsPalette},
      {"data\\greet2.pcx", 12, GreetingsPalette},
      {"data\\greet3.pcx", 13, GreetingsPalette},
      {"data\\distanc.pcx", 14, InterludePalette},
      {"data\\slut.pcx", 15, EndPalette},
      {"data\\qm.pcx", 9, nullptr},
      {kTitlePicture, 2, nullptr},
  };
  for (const auto& load : table) loadPcx(load.name, BufferPool[load.slot], load.palette, kScreenWidth, kScreenHeight);
}

// Only the current value is compared, so a sync replaced between two looks goes unseen.
bool syncIs(std::uint32_t value) { return MusicSync.value.load() == value; }

void onSync(std::uint32_t value, std::uint32_t position, std::uint32_t row) {
  host::traceSync(value);
  onMusicSync(value, position, row);
}

void runTitle() {
  // No picture may have filled defaultPalette; the title then fades in all black.
  std::uint8_t* palette = ensureDefaultPalette();
  setPaletteScaled(palette, 0, 255, 0.0f);
  presentFrame(BufferPool[2]);
  host::tracePhase("title");
  waitUntil([] { return syncIs(1) || keyWaiting(); });
  // Counting restarts at the sync, so tick 96 gives a factor of 0.5 and tick 192 ends the fade.
  TickCounter.store(0);
  host::tracePhase("title-fade");
  waitUntil([] { return TickCounter.load() >= 192 || syncIs(7); },
            [&] {
              const double factor = static_cast<double>(TickCounter.load()) / 192;
              setPaletteScaled(palette, 0, 255, static_cast<float>(factor));
            });
  // Sync 7 can cut the fade short, so the full palette is set here in either case.
  setPalette(palette);
  host::tracePhase("title-shown");
  waitUntil([] { return syncIs(7) || keyWaiting(); });
}

}  // namespace

// Phases without an entry, such as "title-fade" and "text-mode", give nullptr, which demoMain
// turns into an empty title.
const char* chapterTitle(const char* phase) {
  static const struct {
    const char *phase, *title;
  } kChapters[] = {{"title", "Title"},         {"cloud", "Point cloud"}, {"tunnel", "Tunnel"},
                   {"interlude", "Interlude"}, {"greetings", "Greetings"}, {"end-picture", "End picture"}};
  for (const auto& c : kChapters)
    if (std::strcmp(c.phase, phase) == 0) return c.title;
  return nullptr;
}

void runTimeline(int argc, char** argv) {
  initPointCloud();
  initTunnel();
  loadPictures();
  setVideoMode(0x13);
  startMusic(kShowMusic, onSync);
  host::tracePhase("music");
  // The skip moves the song position and passes over title, cloud and tunnel; both ways meet at
  // the interlude.
  if (argc > 1 && argv[1] && std::strcmp(argv[1], "fastlane") == 0) {
    mixSetSongPosition(MusicPlayHandle, kFastlanePosition);
  } else {
    runTitle();
    host::tracePhase("cloud");
    runMorphScene();
    host::tracePhase("tunnel");
    runTunnelScene();
  }
  host::tracePhase("interlude");
  runInterlude();
  host::tracePhase("greetings");
  runGreetings();
  host::tracePhase("end-picture");
  runEndPicture();
  host::tracePhase("text-mode");
  setVideoMode(3);
  // The 'K' makes the exit status 75, the show's normal end.
  killProcess("Killah 666");
}
