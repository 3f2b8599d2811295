// The kit used from C (tests/kit/kit_from_c.c, compiled as C): the program includes kit.h, plays
// a module on SDL's dummy audio driver, and each callback works on the state its user pointer names.
#include <gtest/gtest.h>

#include <fstream>

#include "kit/fixtures_xm.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

TEST(KitFromC, ACProgramPlaysAModuleWithCallbacksOnItsOwnState) {
  // Four rows at speed 3 (0.24 s), a sync command on each, then the end of the song.
  xmfix::Song song = xmfix::squareSong();
  song.speed = 3;
  song.patterns[0].rows = 4;
  for (std::uint8_t row = 0; row < 4; ++row) song.patterns[0].at(row, 0, 2) = {49, 1, 0, 32, std::uint8_t(row + 1)};
  const testing_support::TempDir dir("kit-from-c");
  const auto bytes = xmfix::build(song);
  std::ofstream(dir / "song.xm", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

  const auto r = testing_support::runProgram({std::string(DEMO_BUILD_DIR) + "/kit_from_c", "song.xm", "35"},
                                             {"SDL_AUDIODRIVER=dummy", "MIXER_SOUND=sdl"}, dir.str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "frames 35 syncs 1 2 3 4\n") << r.err;
}

}  // namespace
